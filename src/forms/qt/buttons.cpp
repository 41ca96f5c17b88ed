/*
 * Gives push buttons a picture and a background that follow the mouse. Captions and picture names
 * are translated for Qt when they are set; afterwards event() swaps colours and pictures and then
 * hands each event on to QPushButton. The standard buttons at the end differ from bt just in
 * caption and pictures.
 */
#include "forms/qt/buttons.h"

#include <filesystem>

#include <QEvent>
#include <QIcon>

#include "core/app.h"

namespace forms::qt {

namespace {
QString access_caption(const std::string& caption) {
    QString c = QString::fromUtf8(caption.c_str());
    // Literal ampersands are doubled before the access mark is translated; in the reverse order
    // the new "&" would be doubled too. "\<Iesire" becomes "&Iesire".
    c.replace(QChar('&'), QStringLiteral("&&"));
    c.replace(QStringLiteral("\\<"), QStringLiteral("&"));
    return c;
}

// Pictures are looked up in the media folder of the program, then in the program folder.
QIcon picture_icon(const std::string& file) {
    if (file.empty()) return {};
    const auto& prg = core::goapp().cale_prg;
    for (const auto& p : {prg / "media" / file, prg / file}) {
        // With an error code, a path that cannot be examined counts as absent instead of throwing.
        std::error_code ec;
        if (std::filesystem::is_regular_file(p, ec)) return QIcon(QString::fromStdString(p.string()));
    }
    return {};
}
}  // namespace

bt::bt(QWidget* parent, const std::string& caption, std::string picture, std::string hover_picture)
    : QPushButton(parent) {
    set_caption(caption);
    set_pictures(std::move(picture), std::move(hover_picture));
    setAutoDefault(false);
}

void bt::set_caption(const std::string& caption) { setText(access_caption(caption)); }

void bt::set_pictures(std::string picture, std::string hover) {
    picture_ = std::move(picture);
    hover_ = std::move(hover);
    // Forgets the picture saved on entering, or the next Leave would bring back one from the old
    // pair.
    pictemp_.clear();
    show_picture(picture_);
}

void bt::show_picture(const std::string& file) {
    // picture_ follows what is shown, hover picture included, which is why event() has to save the
    // normal one in pictemp_ first.
    picture_ = file;
    setIcon(picture_icon(file));
}

void bt::set_background(rgb c) {
    background_ = c;
    setStyleSheet(QStringLiteral("background-color: rgb(%1, %2, %3);").arg(c.r).arg(c.g).arg(c.b));
}

bool bt::event(QEvent* e) {
    switch (e->type()) {
        case QEvent::Enter:
            set_background(bt_hover);
            // A disabled button changes its background but keeps its picture.
            if (isEnabled() && !hover_.empty()) {
                pictemp_ = picture_;
                show_picture(hover_);
            }
            break;
        case QEvent::MouseButtonPress: set_background(bt_pressed); break;
        case QEvent::Leave:
            set_background(bt_left);
            if (!pictemp_.empty()) show_picture(pictemp_);
            break;
        default: break;
    }
    return QPushButton::event(e);
}

btexit::btexit(QWidget* p) : bt(p, "\\<Iesire", "close1.bmp", "close2.bmp") {}
btmodi::btmodi(QWidget* p) : bt(p, "\\<Modifica", "open1.bmp", "open2.bmp") {}
btnou::btnou(QWidget* p) : bt(p, "\\<Adauga", "nou1.bmp", "nou2.bmp") {}
btprint::btprint(QWidget* p) : bt(p, "\\<Listeaza", "print1.bmp", "print2.bmp") {}
btrevert::btrevert(QWidget* p) : bt(p, "\\<Renunta", "revert1.bmp", "revert2.bmp") {}
btsave::btsave(QWidget* p) : bt(p, "\\<Salveaza", "save1.bmp", "save2.bmp") {}
btvalid::btvalid(QWidget* p) : bt(p, "Valideaza", "valid3.bmp", "valid4.bmp") {}
btcontare::btcontare(QWidget* p) : bt(p, "Contare", "note3.bmp", "note4.bmp") {}
btnota::btnota(QWidget* p) : bt(p, "Nota", "note4.bmp", "note3.bmp") {}
btstg::btstg(QWidget* p) : bt(p, "\\<Sterge", "sterg1.bmp", "sterg2.bmp") {}
btrefresh::btrefresh(QWidget* p) : bt(p, "Refresh", "refresh1.bmp", "refresh2.bmp") {}

}  // namespace forms::qt
