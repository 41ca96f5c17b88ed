#include "forms/qt/gridimage.h"

#include <QPainter>

namespace forms {

gridimage::gridimage(QWidget* parent) : QWidget(parent) {}

int gridimage::backstyle_access(tables::EvalContext& ctx) {
    if (mycontrolsource.find_first_not_of(' ') == std::string::npos) return BackStyle;
    if (compiled_text_ != mycontrolsource || compiled_.empty()) {
        auto e = tables::Expr::compile(mycontrolsource);
        compiled_text_ = mycontrolsource;
        compiled_ = e ? std::move(*e) : tables::Expr();
    }
    picture_ = QImage();
    if (!compiled_.empty()) {
        auto v = compiled_.eval(ctx);
        // a value that is no picture leaves the control empty for that row
        if (v && !v->as_text().empty())
            picture_.loadFromData(reinterpret_cast<const uchar*>(v->as_text().data()),
                                  static_cast<int>(v->as_text().size()));
    }
    update();
    return BackStyle;
}

void gridimage::paint_picture(QPainter& p, const QRectF& r) const {
    if (picture_.isNull() || r.isEmpty()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    switch (Stretch) {
        case 0:
            p.save();
            p.setClipRect(r);
            p.drawImage(r.topLeft(), picture_);
            p.restore();
            break;
        case 1: {
            QSizeF s = QSizeF(picture_.size()).scaled(r.size(), Qt::KeepAspectRatio);
            p.drawImage(QRectF(r.left() + (r.width() - s.width()) / 2, r.top() + (r.height() - s.height()) / 2,
                               s.width(), s.height()),
                        picture_);
            break;
        }
        default: p.drawImage(r, picture_); break;
    }
}

void gridimage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (BackStyle == 1) p.fillRect(rect(), palette().base());
    paint_picture(p, QRectF(rect()));
}

}  // namespace forms
