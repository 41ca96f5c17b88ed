#include "forms/qt/gridimage.h"

#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>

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
        if (v) set_picture_data(v->as_text());
    }
    update();
    return BackStyle;
}

void gridimage::set_picture_data(std::string_view bytes) {
    picture_ = QImage();
    if (!bytes.empty()) picture_.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
}

namespace {
class picture_cells : public QStyledItemDelegate {
public:
    picture_cells(QObject* parent, gridimage* picture) : QStyledItemDelegate(parent), picture_(picture) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (!picture_) return QStyledItemDelegate::paint(p, option, index);
        if (picture_->BackStyle == 1) p->fillRect(option.rect, index.data(Qt::BackgroundRole).value<QColor>());
        const QByteArray bytes = index.data(Qt::UserRole).toByteArray();
        picture_->set_picture_data(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
        picture_->paint_picture(*p, QRectF(option.rect));
    }

private:
    QPointer<gridimage> picture_;
};
}  // namespace

QStyledItemDelegate* picture_delegate(QObject* parent, gridimage* picture) { return new picture_cells(parent, picture); }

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
