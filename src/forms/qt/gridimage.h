#pragma once
// The picture control of a grid column: before each row is painted the grid reads the
// control's back style, and that read loads the picture held by the row (`mycontrolsource`).
#include <QImage>
#include <QStyledItemDelegate>
#include <QWidget>
#include <string>
#include <string_view>

#include "tables/expr/expr.h"

namespace forms {

class gridimage : public QWidget {
    Q_OBJECT
public:
    explicit gridimage(QWidget* parent = nullptr);

    int Stretch = 2;            // 0 clip, 1 keep the proportions, 2 fill the control
    int BackStyle = 1;          // 0 transparent, 1 opaque
    std::string mycontrolsource;  // expression of the picture data; empty: none ("false")

    // The read access of the back style: the picture becomes the value of `mycontrolsource`
    // evaluated on the row being painted (`ctx` stands on it); the back style is returned unchanged.
    int backstyle_access(tables::EvalContext& ctx);

    // The picture from its stored bytes (none when they are no picture).
    void set_picture_data(std::string_view bytes);
    const QImage& picture() const { return picture_; }
    // Paints the picture into a rectangle as `Stretch` says (used for the control and its grid cells).
    void paint_picture(QPainter& p, const QRectF& r) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage picture_;
    std::string compiled_text_;
    tables::Expr compiled_;
};

// The delegate that paints a grid column's cells through a picture control (owned by `parent`).
QStyledItemDelegate* picture_delegate(QObject* parent, gridimage* picture);

}  // namespace forms
