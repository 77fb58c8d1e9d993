/*
 * Runs the modal About window: painted pictures, version and link rows, a looping song, a row of
 * lamps and a moving eye. The constructor builds the controls, fills texts in by object name, then
 * starts the music and the timers that drive everything that moves. Samples go from ModuleMusic
 * through ModuleStream to the audio sink, and are taken down in the opposite order. When no song
 * can be played, the error timer works the lamps in place of the music timer. The eye's state
 * belongs to the file and so outlives the window.
 */
#include "settings_ui/ui/about_window.h"

#include <QAudioFormat>
#include <QApplication>
#include <QAudioSink>
#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIODevice>
#include <QLabel>
#include <QLinearGradient>
#include <QMediaDevices>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "drivers/zip_bridge.h"
#include "foundation/common.h"
#include "foundation/data_dirs.h"
#include "foundation/ui/qt_convert.h"
#include "foundation/ui/window_texts.h"
#include "settings_ui/about_links.h"
#include "settings_ui/ui/open_address.h"

namespace cvc::settings_ui {

namespace {

using foundation::Px;

constexpr int kSampleRate = 44100;

// The eye goes on from where it stopped when the window is shown again.
Eye g_eye;

// Variant 0 is the main picture and 1 to 5 are the hidden ones; they differ in the colour of the
// wood alone. The pixmap's size goes through Px, but the shapes are placed in fixed pixels.
QPixmap CratePicture(int variant) {
    QPixmap pixmap(Px(3000), Px(3000));
    static const QColor woods[] = {QColor(176, 122, 62), QColor(120, 140, 170), QColor(150, 170, 90),
                                   QColor(170, 90, 90), QColor(140, 110, 170), QColor(200, 170, 60)};
    const QColor wood = woods[variant % 6];
    pixmap.fill(QColor(0xC0, 0xC0, 0xC0));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(20, 40, 160, 140);
    p.setPen(QPen(wood.darker(170), 4));
    p.setBrush(wood);
    p.drawRect(box);
    p.setPen(QPen(wood.darker(140), 3));
    // Three lines, 35 pixels apart, cut the box's height of 140 into four planks.
    for (int i = 1; i < 4; ++i) p.drawLine(QPointF(box.left(), box.top() + i * 35), QPointF(box.right(), box.top() + i * 35));
    p.setPen(QPen(wood.darker(200), 8));
    p.drawLine(box.topLeft(), box.bottomRight());
    p.drawLine(box.topRight(), box.bottomLeft());
    // The bird sitting on the crate.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 40));
    p.drawEllipse(QRectF(80, 12, 54, 40));
    p.drawEllipse(QRectF(94, 22, 22, 22));
    p.setBrush(QColor(230, 180, 40));
    p.drawPolygon(QPolygonF({QPointF(134, 30), QPointF(150, 34), QPointF(134, 38)}));
    return pixmap;
}

QPixmap EyeFrame(int frame) {
    QPixmap pixmap(Px(600), Px(555));
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    const QRectF eye(6, 8, 28, 20);
    p.drawEllipse(eye);
    p.setBrush(Qt::black);
    // Frames count from 1 and move the pupil 7 pixels to the right each: frame 1 puts it at x 11,
    // frame 2 at 18 and frame 3 at 25. There its width of 9 just reaches the eye's right edge at
    // 34.
    const double x = eye.left() + 5 + (frame - 1) * 7;
    p.drawEllipse(QRectF(x, eye.top() + 5, 9, 10));
    return pixmap;
}

QPixmap LampPicture(bool on) {
    QPixmap pixmap(Px(150), Px(165));
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(on ? QColor(60, 230, 60) : QColor(20, 70, 20));
    // The half pixel inset keeps the outline, one pixel wide, inside the pixmap on all sides.
    p.drawEllipse(QRectF(0.5, 0.5, pixmap.width() - 1, pixmap.height() - 1));
    return pixmap;
}

QPixmap TitlePicture(bool special) {
    QPixmap pixmap(Px(4740), Px(690));
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(30);
    p.setFont(font);
    if (special) {
        p.setPen(QColor(110, 110, 110));
    } else {
        QLinearGradient gradient(0, 0, pixmap.width(), 0);
        gradient.setColorAt(0, QColor(20, 60, 160));
        gradient.setColorAt(1, QColor(170, 30, 40));
        // The pen carries the gradient as its brush, so the letters themselves run from blue to
        // red across the width of the pixmap.
        p.setPen(QPen(QBrush(gradient), 1));
    }
    p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("Corvid Cratemax 4"));
    return pixmap;
}

QLabel* PictureLabel(QWidget* parent, const char* name, const QPixmap& pixmap) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setPixmap(pixmap);
    label->setFixedSize(pixmap.size());
    return label;
}

QLabel* TextLabel(QWidget* parent, const char* name, const QString& text = {}) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

// These names must match the object names given in the Build methods, as that is how the texts
// find their labels. A label renamed in one place would stay without its text.
const foundation::TextSetter kAboutTexts[] = {
    {"LblFreeware", foundation::TextTarget::Caption, "ABT001"},
    {"Label1", foundation::TextTarget::Caption, "ABT005"},
    {"LblContact", foundation::TextTarget::Caption, "ABT003"},
    {"LblURL", foundation::TextTarget::Caption, "ABT004"},
    {"CmdOk", foundation::TextTarget::Caption, "ABTCOK"},
};

}  // namespace

// Feeds the sound output from the module, in the audio system's own pace.
class ModuleStream : public QIODevice {
public:
    // Holds a reference and does not own the music, so the music must outlive the stream;
    // StopMusic sees to that order.
    explicit ModuleStream(ModuleMusic& music) : music_(music) {}
    qint64 readData(char* data, qint64 maxSize) override {
        // A frame is four bytes, two channels of 16 bits. A request for 4098 bytes gives 1024
        // frames and returns 4096, so no frame is ever split between two reads.
        const auto frames = static_cast<std::size_t>(maxSize / 4);
        if (frames == 0) return 0;
        const std::size_t done = music_.Render(reinterpret_cast<std::int16_t*>(data), frames, kSampleRate);
        // Frames the module did not deliver are filled with silence and still counted as read. The
        // output thus gets a steady flow even when Render returns 0.
        std::fill(data + done * 4, data + frames * 4, '\0');
        return static_cast<qint64>(frames * 4);
    }
    qint64 writeData(const char*, qint64) override { return -1; }
    // A looping song has no length to report, so a constant 65536 bytes is announced as waiting.
    qint64 bytesAvailable() const override { return 1 << 16; }
    bool isSequential() const override { return true; }

private:
    ModuleMusic& music_;
};

About::About(QWidget* owner)
    : QDialog(owner), random_(static_cast<std::uint32_t>(QTime::currentTime().msecsSinceStartOfDay())) {
    setObjectName(QStringLiteral("About"));
    // CustomizeWindowHint drops the default window buttons and the title bar is asked for alone,
    // so OK is the visible way out of the window.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    setWindowTitle(foundation::QText(foundation::ProductCaption()));
    QPalette background = palette();
    // MusicTick uses this same grey to make a label vanish into the background, and CratePicture
    // fills its pixmap with it. The three have to change together.
    background.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
    setPalette(background);
    setAutoFillBackground(true);
    mouseOver_.SetBorderStyle(3);
    // Must come before the text setters, the title choice and StartMusic, which all use the labels
    // and timers made here.
    BuildControls();
    foundation::ApplyTextSetters(this, kAboutTexts);

    const QDate today = QDate::currentDate();
    const bool special = IsSpecialTitleDay(today.month(), today.day());
    titre_->setVisible(!special);
    titreSpecial_->setVisible(special);

    StartMusic();
    timerOeil_->start();
    timerOver_->start();
}

// The sink is a child of the dialog, and children are deleted after the members are gone. Without
// this call it could still pull samples from a stream that no longer exists.
About::~About() { StopMusic(); }

void About::BuildControls() {
    QWidget* pictureBox = BuildPictureBox();
    QGridLayout* right = BuildTextColumn();
    auto* top = new QHBoxLayout;
    top->setSpacing(Px(120));
    top->addWidget(pictureBox, 0, Qt::AlignTop);
    top->addLayout(right, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Px(120), Px(120), Px(120), Px(60));
    layout->addLayout(top);
    layout->addLayout(BuildLampRow());
    layout->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumSize(Px(7995), Px(3510));
    BuildTimers();
}

// The main picture with the eye over it and the hidden pictures in its place.
QWidget* About::BuildPictureBox() {
    auto* pictureBox = new QWidget(this);
    pictureBox->setFixedSize(Px(3000), Px(3000));
    // Nothing in this box is laid out, so the order of creation is the stacking order: the main
    // picture, the hidden pictures, the eye and on top the click areas.
    image1_ = PictureLabel(pictureBox, "Image1", CratePicture(0));
    for (int i = 0; i < 5; ++i) {
        const std::string name = "Bonus" + std::to_string(i + 1);
        bonus_[static_cast<std::size_t>(i)] = PictureLabel(pictureBox, name.c_str(), CratePicture(i + 1));
        bonus_[static_cast<std::size_t>(i)]->hide();
    }
    // A state that has no frame yet, with a number below 1, is drawn as frame 1.
    oeil_ = PictureLabel(pictureBox, "Oeil", EyeFrame(std::max(1, g_eye.frame)));
    // Positions are counted from the window's edge, and the box begins at the layout's margin of
    // 120. That is taken off here and for the click areas below: 1415 becomes 1295.
    oeil_->move(Px(1415 - 120), Px(550 - 120));
    struct Area {
        const char* name;
        int x, y, w, h;
    };
    // The row's index is the step that HiddenClick receives, and HiddenClick builds the name again
    // to find the button: step 0 is Test_Orig, step 3 is Test_Bonus3.
    const Area areas[] = {{"Test_Orig", 2400, 1800, 210, 255},
                          {"Test_Bonus1", 640, 990, 230, 305},
                          {"Test_Bonus2", 2500, 2700, 145, 265},
                          {"Test_Bonus3", 960, 2880, 1455, 255},
                          {"Test_Bonus4", 1200, 1320, 615, 495}};
    for (int i = 0; i < 5; ++i) {
        auto* area = new QPushButton(pictureBox);
        area->setObjectName(QLatin1String(areas[i].name));
        area->setFlat(true);
        area->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        area->setFocusPolicy(Qt::NoFocus);
        area->setGeometry(Px(areas[i].x - 120), Px(areas[i].y - 120), Px(areas[i].w), Px(areas[i].h));
        // The index is captured by value because the loop variable is gone by the time of a click.
        connect(area, &QPushButton::clicked, this, [this, i] { HiddenClick(i); });
    }
    return pictureBox;
}

// The column right of the picture: title, versions, notices, links, the
// music's labels and OK.
QGridLayout* About::BuildTextColumn() {
    titre_ = PictureLabel(this, "Titre", TitlePicture(false));
    titreSpecial_ = PictureLabel(this, "Titre_Special", TitlePicture(true));
    auto* right = new QGridLayout;
    right->setHorizontalSpacing(Px(105));
    right->setVerticalSpacing(2);
    // Both titles share one cell, so showing one in place of the other does not shift the column.
    auto* titles = new QGridLayout;
    titles->addWidget(titre_, 0, 0);
    titles->addWidget(titreSpecial_, 0, 0);
    right->addLayout(titles, 0, 0, 1, 2);
    auto* rule = new QFrame(this);
    rule->setObjectName(QStringLiteral("Line2"));
    rule->setFrameShape(QFrame::HLine);
    right->addWidget(rule, 1, 0, 1, 2);

    QLabel* lblRelease = AddVersionRows(*right);
    const AboutLinks links = ReadAboutLinks();
    AddLinkRows(*right, links);
    right->addLayout(BuildMusicBox(links), 8, 0);

    auto* cmdOk = new QPushButton(this);
    cmdOk->setObjectName(QStringLiteral("CmdOk"));
    cmdOk->setMinimumSize(Px(1575), Px(375));
    cmdOk->setDefault(true);
    connect(cmdOk, &QPushButton::clicked, this, &QDialog::accept);
    auto* okBox = new QVBoxLayout;
    okBox->addWidget(cmdOk, 0, Qt::AlignRight);
    // The release label is made with the version rows but placed here, below the button, which is
    // why AddVersionRows hands it back.
    okBox->addWidget(lblRelease);
    right->addLayout(okBox, 8, 1);
    return right;
}

// Rows 2 to 5: copyright, versions of the build, the system and the
// libraries, the freeware notice and the tool it was written with. Returns
// the release label, which sits under OK.
QLabel* About::AddVersionRows(QGridLayout& grid) {
    // This label and LblFreeware are left empty here; their texts arrive through kAboutTexts once
    // all controls exist.
    auto* label1 = TextLabel(this, "Label1");
    auto* lblVersion = TextLabel(this, "LblVersion");
    auto* lblRelease = TextLabel(this, "LblRelease");
    const auto labels = MakeAboutVersionLabels(foundation::GetFullVersion(), foundation::GetReleaseText());
    lblVersion->setText(foundation::QText(labels.version));
    lblRelease->setText(foundation::QText(labels.release));
    lblVersion->setAlignment(Qt::AlignCenter);
    lblVersion->setStyleSheet(QStringLiteral("color: white; background: black; border: 1px solid grey;"));
    lblRelease->setStyleSheet(QStringLiteral("color: darkred;"));
    lblRelease->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* unzipVer = TextLabel(this, "UnzipVer");
    // Both versions go into one arg call, which fills the places in a single pass. A percent sign
    // and digit inside the first version would not be taken for a place of the second.
    unzipVer->setText(QStringLiteral("libopenmpt v%1\nlibzip v%2")
                          .arg(foundation::QText(ModuleMusic::LibraryVersion()), foundation::QText(drivers::GetUnzipVersion())));
    unzipVer->setAlignment(Qt::AlignCenter);
    unzipVer->setStyleSheet(QStringLiteral("color: lightgrey; background: black; border: 1px solid grey; font-size: 7pt;"));
    auto* lblWinVer = TextLabel(this, "LblWinVer", foundation::QText(foundation::GetWindowsVersion()));
    lblWinVer->setStyleSheet(QStringLiteral("font-size: 7pt;"));
    lblWinVer->setWordWrap(true);

    auto* lblFreeware = TextLabel(this, "LblFreeware");
    lblFreeware->setAlignment(Qt::AlignCenter);
    auto* lblTool = TextLabel(this, "LblTool");
    // Trailing blanks of the translated text are cut so that exactly one stands before the tool's
    // name.
    QString programmed = foundation::LanguageText("ABT002");
    while (programmed.endsWith(QLatin1Char(' '))) programmed.chop(1);
    lblTool->setText(programmed + QStringLiteral(" C++ / Qt"));
    lblTool->setAlignment(Qt::AlignCenter);

    grid.addWidget(label1, 2, 0);
    grid.addWidget(lblVersion, 2, 1);
    grid.addWidget(lblWinVer, 3, 0);
    grid.addWidget(unzipVer, 3, 1);
    grid.addWidget(lblFreeware, 4, 0, 1, 2);
    grid.addWidget(lblTool, 5, 0, 1, 2);
    return lblRelease;
}

// Rows 6 and 7: the contact address and the home page, underlined while the
// mouse is over them.
void About::AddLinkRows(QGridLayout& grid, const AboutLinks& links) {
    auto* lblContact = TextLabel(this, "LblContact");
    lblContact->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblEmail_ = TextLabel(this, "lblEmail", foundation::QText(links.contact));
    auto* lblUrl = TextLabel(this, "LblURL");
    lblUrl->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label5_ = TextLabel(this, "Label5", foundation::QText(links.homePage));
    label5_->setToolTip(label5_->text());
    for (QLabel* link : {lblEmail_, label5_}) {
        link->setStyleSheet(QStringLiteral("color: blue;"));
        link->setCursor(Qt::PointingHandCursor);
        QFont f = link->font();
        // The underline is on at first; OverTick removes it from a link that the mouse is not
        // over.
        f.setUnderline(true);
        link->setFont(f);
    }
    // The hover zones are the links themselves: they follow the text's width.
    backEmail_ = lblEmail_;
    backUrl_ = label5_;
    // A QLabel has no clicked signal, so the release of the mouse button is picked up in
    // eventFilter.
    lblEmail_->installEventFilter(this);
    label5_->installEventFilter(this);
    grid.addWidget(lblContact, 6, 0);
    grid.addWidget(lblEmail_, 6, 1);
    grid.addWidget(lblUrl, 7, 0);
    grid.addWidget(label5_, 7, 1);
}

// The switch to the private page over what the music says and plays.
QVBoxLayout* About::BuildMusicBox(const AboutLinks& links) {
    auto* lblSpecial = new QPushButton(QStringLiteral(":"), this);
    lblSpecial->setObjectName(QStringLiteral("LblSpecial"));
    lblSpecial->setFlat(true);
    lblSpecial->setFocusPolicy(Qt::NoFocus);
    lblSpecial->setStyleSheet(QStringLiteral("color: grey; border: none; padding: 0;"));
    lblSpecial->setFixedSize(Px(35) + 2, Px(100) + 4);
    // The address is copied into the lambda, since links is a local of BuildTextColumn and gone by
    // then. Changing the label's text also changes where a click leads, because eventFilter opens
    // what the label shows.
    connect(lblSpecial, &QPushButton::clicked, this, [this, privatePage = links.privatePage] {
        label5_->setText(foundation::QText(privatePage));
        label5_->setToolTip(label5_->text());
        QApplication::beep();
    });

    lblHear_ = TextLabel(this, "LblHear");
    lblHear_->setAlignment(Qt::AlignCenter);
    lblHear_->setStyleSheet(QStringLiteral("font-size: 7pt;"));
    lblZik_ = TextLabel(this, "LblZik");
    lblZik_->setAlignment(Qt::AlignCenter);
    lblZik_->setStyleSheet(QStringLiteral("color: darkred; font-size: 7pt;"));
    auto* music = new QVBoxLayout;
    music->addWidget(lblSpecial);
    music->addWidget(lblHear_);
    music->addWidget(lblZik_);
    return music;
}

QHBoxLayout* About::BuildLampRow() {
    auto* ledRow = new QHBoxLayout;
    // The lamps repeat every 240 and are 150 wide, which leaves a gap of 90.
    ledRow->setSpacing(Px(240 - 150));
    for (int i = 0; i < kLampCount; ++i) {
        led_[static_cast<std::size_t>(i)] = PictureLabel(this, ("LED" + std::to_string(i)).c_str(), LampPicture(false));
        ledRow->addWidget(led_[static_cast<std::size_t>(i)]);
    }
    ledRow->addStretch(1);
    return ledRow;
}

void About::BuildTimers() {
    // The helper makes repeating timers and starts none of them: the constructor, StartMusic and
    // the ticks decide which ones run.
    auto timer = [this](const char* name, int ms) {
        auto* t = new QTimer(this);
        t->setObjectName(QLatin1String(name));
        t->setInterval(ms);
        return t;
    };
    timerOeil_ = timer("TimerOeil", 250);
    // The interval is a placeholder that EyeTick replaces with the drawn pause before each start.
    timerOeilPause_ = timer("TimerOeilPause", 2000);
    timerMusic_ = timer("TimerMusic", 250);
    timerError_ = timer("TimerError", 500);
    timerOver_ = timer("TimerOver", 10);
    connect(timerOeil_, &QTimer::timeout, this, &About::EyeTick);
    connect(timerOeilPause_, &QTimer::timeout, this, [this] {
        // The timer repeats by nature, so it stops itself to fire once per pause and then hands
        // over to the eye's timer again.
        timerOeilPause_->stop();
        timerOeil_->start();
        lamps_.lampBlink = false;
    });
    connect(timerMusic_, &QTimer::timeout, this, &About::MusicTick);
    connect(timerError_, &QTimer::timeout, this, &About::ErrorTick);
    connect(timerOver_, &QTimer::timeout, this, &About::OverTick);
}

// Each way out before the end sets a text and starts the error timer; the music timer starts only
// after the sink has started without an error. The two therefore never drive the lamps together.
void About::StartMusic() {
    std::uniform_real_distribution<double> draw(0.0, 1.0);
    // The draw lies from 0 up to but not including 1 and comes from the generator that also moves
    // the eye.
    const auto chosen = ChooseMusicFile({foundation::UserDataDir(), foundation::ShippedDataDir()}, draw(random_));
    if (!chosen) {
        lblHear_->setText(foundation::LanguageText("ABT900"));
        timerError_->start();
        return;
    }
    lblZik_->setText(foundation::QText(SongTitle(*chosen)));
    lblZik_->setToolTip(QString::fromStdString(chosen->filename().string()));
    music_ = std::make_unique<ModuleMusic>();
    // A song of no positions cannot be played: the no-music state.
    if (!music_->Load(*chosen) || music_->SongLength() <= 0) {
        lblHear_->setText(foundation::LanguageText("ABT900"));
        timerError_->start();
        return;
    }
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    // The music is there but nothing can sound it: the window is silent and
    // says so rather than claim the music is missing; nothing fails.
    if (device.isNull()) {
        lblHear_->setText(foundation::LanguageText("ABT902"));
        timerError_->start();
        return;
    }
    // Has to describe exactly what ModuleStream delivers, two channels of 16-bit samples at
    // kSampleRate. Nothing here converts samples, so a device that refuses the format leads to the
    // silent state.
    QAudioFormat format;
    format.setSampleRate(kSampleRate);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
        lblHear_->setText(foundation::LanguageText("ABT902"));
        timerError_->start();
        return;
    }
    stream_ = std::make_unique<ModuleStream>(*music_);
    // The sink can read only from a device that is already open, so this goes before its start.
    stream_->open(QIODevice::ReadOnly);
    sink_ = new QAudioSink(device, format, this);
    sink_->start(stream_.get());
    // A failed start shows up here and not as an exception. StopMusic then removes the sink,
    // stream and module before the window turns to its silent state.
    if (sink_->error() != QAudio::NoError) {
        StopMusic();
        lblHear_->setText(foundation::LanguageText("ABT902"));
        timerError_->start();
        return;
    }
    lblHear_->setText(foundation::LanguageText("ABT901"));
    timerMusic_->start();
}

// The sink reads from the stream and the stream from the music, so they go in that order. Empty
// members are passed over, which lets the destructor call this again after a failed start.
void About::StopMusic() {
    if (sink_) {
        sink_->stop();
        delete sink_;
        sink_ = nullptr;
    }
    stream_.reset();
    music_.reset();
}

void About::ShowLamps() {
    for (int i = 0; i < kLampCount; ++i)
        led_[static_cast<std::size_t>(i)]->setPixmap(LampPicture(lamps_.on[static_cast<std::size_t>(i)]));
}

void About::MusicTick() {
    // Position and length below are read through this pointer, which is empty once StopMusic has
    // run.
    if (!music_) return;
    TickMusicBar(lamps_, music_->Position(), music_->SongLength());
    QPalette p = lblHear_->palette();
    // The label is painted in the window's grey and not hidden, so it keeps its place and the
    // layout does not jump at each blink.
    p.setColor(QPalette::WindowText, lamps_.hearVisible ? Qt::black : QColor(0xC0, 0xC0, 0xC0));
    lblHear_->setPalette(p);
    ShowLamps();
}

void About::ErrorTick() {
    TickErrorBar(lamps_);
    ShowLamps();
}

void About::EyeTick() {
    std::uniform_real_distribution<double> draw(0.0, 1.0);
    // A returned value is a pause in milliseconds: the eye's timer gives way to the pause timer
    // and the picture stays as it is. Without one, the new frame is drawn.
    if (auto pause = TickEye(g_eye, draw(random_))) {
        timerOeil_->stop();
        timerOeilPause_->setInterval(*pause);
        timerOeilPause_->start();
        return;
    }
    oeil_->setPixmap(EyeFrame(g_eye.frame));
}

void About::OverTick() {
    for (QLabel* link : {lblEmail_, label5_}) {
        const bool over = mouseOver_.IsMouseOver(this, link == lblEmail_ ? backEmail_ : backUrl_);
        QFont f = link->font();
        // The timer fires every 10 ms, so the font is set only when the state changes; otherwise
        // the label would be updated without need on every tick.
        if (f.underline() != over) {
            f.setUnderline(over);
            link->setFont(f);
        }
    }
}

void About::HiddenClick(int step) {
    // The sequence object decides whether the step counts; a click it turns down changes nothing.
    if (!hidden_.Click(step)) return;
    // The name built for a bonus area is a temporary that lives until the end of this condition,
    // long enough for the lookup. The area found is switched off, so it cannot be clicked twice.
    if (auto* area = findChild<QPushButton*>(QLatin1String(step == 0 ? "Test_Orig" : ("Test_Bonus" + std::to_string(step)).c_str())))
        area->setEnabled(false);
    if (step == 0) {
        // Both timers must stop, as the pause timer would otherwise start the eye's timer again
        // behind the hidden label.
        timerOeil_->stop();
        timerOeilPause_->stop();
        oeil_->hide();
        image1_->hide();
    }
    // Step i shows bonus_[i] and hides the other four: step 0 brings up Bonus1 and step 2 brings
    // up Bonus3.
    for (int i = 0; i < 5; ++i) bonus_[static_cast<std::size_t>(i)]->setVisible(i == step);
}

void About::OpenLink(const QString& address) {
    OpenAddress(this, address);
}

bool About::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        // The address is read from the label at the moment of the click. The event is still passed
        // to the base class, so the labels handle it as usual.
        if (watched == lblEmail_) OpenLink(QStringLiteral("mailto:") + lblEmail_->text());
        else if (watched == label5_) OpenLink(label5_->text());
    }
    return QDialog::eventFilter(watched, event);
}

void ShowAbout(QWidget* owner) {
    About about(owner);
    // Blocks until the window is closed; leaving the function then destroys it, and its destructor
    // ends the music.
    about.exec();
}

}  // namespace cvc::settings_ui
