#pragma once
// Picture buttons: `bt` with its hover and pressed colours and hover picture, and the standard
// buttons of the framework's actions. The click of each button is the form's.
#include <optional>
#include <string>

#include <QPushButton>

#include "forms/colors.h"

namespace forms::qt {

class bt : public QPushButton {
    Q_OBJECT
public:
    // "\<" in a caption marks the access key (pressed with Alt).
    explicit bt(QWidget* parent = nullptr, const std::string& caption = "Comm ",
                std::string picture = "blocare1.bmp", std::string hover_picture = "previous.bmp");

    void set_caption(const std::string& caption);
    const std::string& picture() const { return picture_; }        // the picture shown now
    const std::string& hover_picture() const { return hover_; }
    const std::string& pictemp() const { return pictemp_; }
    void set_pictures(std::string picture, std::string hover);
    // The background the mouse events set; nullopt before the first of them.
    std::optional<rgb> background() const { return background_; }

protected:
    bool event(QEvent* e) override;

private:
    void show_picture(const std::string& file);
    void set_background(rgb c);

    std::string picture_, hover_, pictemp_;
    std::optional<rgb> background_;
};

// The standard buttons.
class btexit : public bt { Q_OBJECT public: explicit btexit(QWidget* parent = nullptr); };
class btmodi : public bt { Q_OBJECT public: explicit btmodi(QWidget* parent = nullptr); };
class btnou : public bt { Q_OBJECT public: explicit btnou(QWidget* parent = nullptr); };
class btprint : public bt { Q_OBJECT public: explicit btprint(QWidget* parent = nullptr); };
class btrevert : public bt { Q_OBJECT public: explicit btrevert(QWidget* parent = nullptr); };
class btsave : public bt { Q_OBJECT public: explicit btsave(QWidget* parent = nullptr); };
class btvalid : public bt { Q_OBJECT public: explicit btvalid(QWidget* parent = nullptr); };
class btcontare : public bt { Q_OBJECT public: explicit btcontare(QWidget* parent = nullptr); };
class btnota : public bt { Q_OBJECT public: explicit btnota(QWidget* parent = nullptr); };
class btstg : public bt { Q_OBJECT public: explicit btstg(QWidget* parent = nullptr); };
class btrefresh : public bt { Q_OBJECT public: explicit btrefresh(QWidget* parent = nullptr); };

}  // namespace forms::qt
