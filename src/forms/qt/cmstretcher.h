#pragma once
// `cmstretcher`: takes a snapshot of a form's size and of the place, size, font size and row
// height of every control, and on each resize moves and resizes the controls in proportion.
#include <optional>
#include <unordered_map>
#include <vector>

#include <QPointer>
#include <QRect>
#include <QWidget>

namespace forms::qt {

class cmstretcher {
public:
    int noriginalheight = 0;
    int noriginalwidth = 0;

    // The snapshot of `form`; `error_flag` is the form's `am_eroare_stretch`, cleared here.
    void Init(QWidget* form, bool* error_flag);
    // Adjusts everything inside the container (the form) to the form's present size.
    void stretch(QWidget* container);
    // Gives the form back its size at the snapshot.
    void resetsize();

    bool has_snapshot() const { return form_ != nullptr && noriginalwidth > 0; }

private:
    struct saved {
        QPointer<QWidget> self;
        std::optional<QRect> geometry;
        std::optional<double> font;
        std::optional<int> row_height;
        std::vector<int> column_widths;
    };
    enum class shape { leaf, container, page_frame, grid, button_group };
    static shape shape_of(QWidget* w);
    static std::vector<QWidget*> controls(QWidget* container);

    bool idle() const { return !form_ || (error_flag_ && *error_flag_); }
    void savecontainer(QWidget* c);
    void save_children(QWidget* c);
    void saveoriginalsize(QWidget* w);
    void stretch_children(QWidget* c);
    void adjustsize(QWidget* w);
    saved* find(QWidget* w);

    QPointer<QWidget> form_;
    bool* error_flag_ = nullptr;
    std::unordered_map<QWidget*, saved> saved_;
};

}  // namespace forms::qt
