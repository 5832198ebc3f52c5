#include "app/uMain.h"

#include "app/DropNotice.h"
#include "app/Settings.h"
#include "app/StoredInputs.h"
#include "app/uInfo.h"
#include "app/uWindowSet.h"
#include "audio/InputChoice.h"
#include "audio/InputEntries.h"
#include "audio/InputWatch.h"
#include "audio/MMConect.h"
#include "audio/MMWavIn.h"
#include "audio/uMultimode.h"
#include "ballistics/ScaleImages.h"
#include "ballistics/uSet_Level.h"
#include "labels_skins/uLabels.h"
#include "labels_skins/uSkin.h"
#include "loudness/uLoudness.h"
#include "metering/MMLevel.h"
#include "metering/MMLevelScale.h"
#include "metering/MMScale.h"
#include "platform/Notice.h"
#include "platform/OneLine.h"
#include "platform/ProgramFolder.h"
#include "platform/ProgramFonts.h"
#include "platform/Shell.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/audio/CaptureStream.h"
#include "platform/controls/ImageControl.h"
#include "platform/controls/MMLEDLabel.h"
#include "platform/controls/MMLEDSpin.h"
#include "platform/controls/MMSpinButton.h"
#include "platform/controls/RadioGroup.h"
#include "platform/skin/DrawnLook.h"
#include "platform/skin/LookMenus.h"
#include "platform/skin/SkinData.h"
#include "silence/SilenceDetector.h"
#include "silence/SilenceLogLine.h"
#include "silence/uAlarmActions.h"
#include "silence/uLogFile.h"
#include "silence/uSilenceControls.h"
#include "silence/uSilenceWatch.h"

#include <QCheckBox>

#include <cstdio>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace ostrel {

namespace {
// Places inside a channel strip.
constexpr int kLevelLeft = 1, kLevelTop = 11, kLevelWidth = 18;
constexpr int kPictureLeft = 20, kPictureTop = 1, kPictureWidth = 37;
constexpr int kScaleTop = 12;
constexpr int kLedLeft = 1, kLedTop = 661, kLedWidth = 55, kLedHeight = 26;
// Cells every channel label's dots are sized for: " " + three letters.
constexpr int kLabelCells = 4;
// The strip's own tag that tells the skin engine to leave it alone.
constexpr int kUnskinnedTag = 99;


QString LedName(int n) {
  return (n <= 8 ? QStringLiteral("LED") : QStringLiteral("led")) + QString::number(n);
}
}  // namespace

TfMain::TfMain(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint),
      inputs_(&ReadStoredChoice, [this] {
        if (MMWaveIn[1]) ApplyStoredStreams(MMWaveIn[1]->Platform());
      }) {
  setObjectName(QStringLiteral("fMain"));
  setWindowTitle(QStringLiteral("Multi Ostrel "));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  MainMenu1 = new LookMenuBar(this);
  MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
  column->setMenuBar(MainMenu1);
  BuildMenu();

  Panel1 = new QLabel(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedHeight(22);
  Panel1->setAlignment(Qt::AlignCenter);
  QFont titleFont(QStringLiteral("Arial"));
  titleFont.setPixelSize(16);
  titleFont.setBold(true);
  Panel1->setFont(titleFont);
  Panel1->setAutoFillBackground(true);
  // The panel stays white whatever the skin, so its text must not take the skin's text
  // colour, which is light in the darker skins.
  QPalette titlePalette = pal;
  titlePalette.setColor(QPalette::WindowText, Qt::black);
  Panel1->setPalette(titlePalette);
  column->addWidget(Panel1);
  LostPanel = new QLabel(Panel1);
  LostPanel->setObjectName(QStringLiteral("LostPanel"));
  LostPanel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QFont lostFont(QStringLiteral("Arial"));
  lostFont.setPixelSize(11);
  lostFont.setBold(true);
  LostPanel->setFont(lostFont);
  QPalette lostPal = pal;
  lostPal.setColor(QPalette::WindowText, QColor(192, 0, 0));
  LostPanel->setPalette(lostPal);
  LostPanel->setAutoFillBackground(true);
  LostPanel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  LostPanel->hide();
  auto* titleRow = new QHBoxLayout(Panel1);
  titleRow->setContentsMargins(0, 0, 3, 0);
  titleRow->addStretch(1);
  titleRow->addWidget(LostPanel);
  DropNotice1 = new DropNotice(Panel1, [this] {
    DropNotice::Losses losses{CaptureStream::TotalDroppedFrames(), CaptureStream::TotalOverruns(),
                              {}};
    QStringList lines;
    for (int k = 1; k <= 12; ++k) {
      if (!MMWaveIn[k]) continue;
      const TInputLosses lost = MMWaveIn[k]->Losses();
      if (lost.droppedFrames == 0 && lost.overruns == 0) continue;
      lines << QStringLiteral("%1: %2 frames dropped, %3 overruns")
                   .arg(InputName(k))
                   .arg(lost.droppedFrames)
                   .arg(lost.overruns);
    }
    losses.perInput = lines.join(QLatin1Char('\n'));
    return losses;
  });

  ScrollBox = new QScrollArea(this);
  ScrollBox->setObjectName(QStringLiteral("ScrollBox"));
  ScrollBox->setFrameShape(QFrame::NoFrame);
  // Keys belong to the window: a focused scroll area would take the arrow and page keys
  // for itself, and those presses would neither restart the peak holds nor reach the
  // window's key handler. The strips scroll with the scroll bar.
  ScrollBox->setFocusPolicy(Qt::NoFocus);
  ScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  ScrollBox->horizontalScrollBar()->setSingleStep(kScrollStep);
  ScrollBox->horizontalScrollBar()->setTracking(true);
  ScrollBox->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* host = new QWidget;
  host->setObjectName(QStringLiteral("StripHost"));
  host->setFixedSize(kChannels * kStripWidth, kStripHeight);
  BuildStrips(host);
  ScrollBox->setWidget(host);
  column->addWidget(ScrollBox, 1);

  IndexComponents();  // the connectors find their meters by name
  BuildAudio();

  InputWatch1 = new InputWatch(this);
  for (int k = 1; k <= 12; ++k) InputWatch1->SetInput(k, MMWaveIn[k]);
  InputWatch1->OnChange = [this](int k, bool lost, const QString& reason) {
    ShowInputLost(k, lost, reason);
  };
  InputWatch1->FindDevice = [this](int k, QString& reason) { return FindStoredInput(k, reason); };
  InputWatch1->OnShow = [this] { UpdateLostPanel(); };
  InputWatch1->OnTitle = [this](int k, const QString& title) {
    // One line per title a stream announces: the log tells what played when.
    const QString line = InputName(k) + QStringLiteral(" now playing: \"") + OneLine(title) +
                         QStringLiteral("\"");
    if (fLogFile)
      fLogFile->AddLine(line + QStringLiteral("  --> Time: ") +
                        SilenceLogTime(QDateTime::currentDateTime()));
    std::fprintf(stderr, "Ostrel: %s\n", line.toUtf8().constData());
  };
  TimerInputs = new QTimer(this);
  TimerInputs->setObjectName(QStringLiteral("TimerInputs"));
  TimerInputs->setInterval(1000);
  connect(TimerInputs, &QTimer::timeout, InputWatch1, &InputWatch::Check);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setSingleShot(true);
  Timer1->setInterval(2000);
  connect(Timer1, &QTimer::timeout, this, &TfMain::Timer1Timer);
  detector_ = std::make_unique<SilenceDetector>();
  Silence = new SilenceWatch(*this);
  TimerOff = new QTimer(this);
  TimerOff->setObjectName(QStringLiteral("TimerOff"));
  TimerOff->setInterval(1000);
  connect(TimerOff, &QTimer::timeout, Silence, &SilenceWatch::TimerOffTimer);
  for (int n = 1; n <= kChannels; ++n) {
    auto* t = new QTimer(this);
    t->setObjectName(QStringLiteral("Timer_start") + QString::number(n));
    t->setInterval(1000);
    t->setSingleShot(true);
    connect(t, &QTimer::timeout, Silence, [this, n] { Silence->TimerStartTimer(n); });
  }

  IndexComponents();

  setMinimumHeight(kFixedHeight);
  setMaximumHeight(kFixedHeight);
  setGeometry(504, 178, kClientWidth, kFixedHeight);
  FormCreate();
  Timer1->start();
}

void TfMain::FormCreate() {
  SkinData1 = &ProgramSkin();
  SkinData1->SetLookCheck([this] { return SkinHidesSomething(); });
  SkinData1->SetSkinFile(DataFolder() + QStringLiteral("/skins/iTunes.skn"));
  SkinData1->SetSkinFile(ReadString(QStringLiteral("skin"), SkinData1->SkinFile()));
}

QString TfMain::SkinHidesSomething() {
  ensurePolished();  // the skin's sizes and fonts reach hidden widgets only when polished
  // Items that do not fit go into the menu bar's extension menu; it never grows in rows.
  const int menu = std::min(std::max(MainMenu1->sizeHint().height(), MainMenu1->minimumHeight()),
                            MainMenu1->maximumHeight());
  if (menu < MainMenu1->fontMetrics().height())
    return QStringLiteral("the menu bar would be too low for its text");
  if (Panel1->fontMetrics().height() > Panel1->height())
    return QStringLiteral("the title would not fit its panel");
  // The window's height is fixed: whatever the menu bar, the title and the strips' scroll bar
  // take is missing below, and the strips must stay whole, labels included.
  const QScrollBar* bar = ScrollBox->horizontalScrollBar();
  const int scrollBar = std::max(bar->sizeHint().height(), bar->minimumHeight());
  if (menu + Panel1->height() + scrollBar + kStripHeight > kFixedHeight)
    return QStringLiteral(
        "the menu bar and scroll bar would push the channel strips out of the window");
  // Then what a person would see, drawn off screen: the menus and the title readable in every
  // state, every strip's meter, scale and label whole in the window.
  DrawnLookParts look;
  look.window = this;
  look.menuBar = MainMenu1;
  look.texts = {{Panel1, QStringLiteral("the title"), QStringLiteral("Nordic N9")},
                {LostPanel, QStringLiteral("the lost-input notice"), QStringLiteral("Lost 1,2")},
                {DropNotice1->Label(), QStringLiteral("the audio-dropped notice"), QString()}};
  for (int n = 1; n <= kChannels; ++n) {
    const QString channel = QStringLiteral(" of channel ") + QString::number(n);
    look.wholeParts << DrawnLookParts::Part{Led(n), QStringLiteral("the label") + channel}
                    << DrawnLookParts::Part{Level(n), QStringLiteral("the meter") + channel}
                    << DrawnLookParts::Part{ImaNordic(n), QStringLiteral("the scale") + channel}
                    << DrawnLookParts::Part{LevelScale(n), QStringLiteral("the scale") + channel};
  }
  return JudgeDrawnLook(look);
}

TfMain::~TfMain() {
  if (SkinData1) SkinData1->SetLookCheck({});
  // Closing an input waits for its last buffers with the event loop running: none of this
  // window's timers may fire then. The input watch would check an input being closed (and
  // call it lost) or one already freed; the start-up pass and the silence checks would reach
  // windows already gone.
  for (QTimer* timer : findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) timer->stop();
  if (InputWatch1)
    for (int k = 1; k <= 12; ++k) InputWatch1->SetInput(k, nullptr);
  // The capture inputs and connectors go first: closing an input still hands its last
  // buffers down the chain to the meters, which must exist until then.
  for (int k = 1; k <= 12; ++k) {
    inputs_.SetInput(k, nullptr);
    delete MMWaveIn[k];
    MMWaveIn[k] = nullptr;
  }
  for (int k = 1; k <= 12; ++k) {
    delete MMConnector[k];
    MMConnector[k] = nullptr;
  }
}

void TfMain::BuildAudio() {
  for (int k = 1; k <= 12; ++k) {
    auto* wave = new TMMWaveIn(this);
    wave->setObjectName(QStringLiteral("MMWaveIn") + QString::number(k));
    wave->SetStreamName(QStringLiteral("Ostrel input ") + QString::number(k));
    wave->SetDeviceID(MapperId);
    wave->SetMode(mStereo);
    wave->SetChannels(2);
    wave->SetBitLength(b16Bit);
    wave->SetSampleRate(44100);
    wave->SetNumBuffers(k >= 2 && k <= 4 ? 5 : 2);
    // A device that fails while capturing is told as the input's loss, in plain words, by
    // the input watch; not as the component's message.
    wave->OnNotifyFailure = [this](std::exception_ptr) {
      if (InputWatch1) QTimer::singleShot(0, InputWatch1, &InputWatch::Refresh);
    };
    auto* connector = new TMMConnector(this);
    connector->setObjectName(QStringLiteral("MMConnector") + QString::number(k));
    if (k == 1) connector->SetTriggerMode(tmDownFlank);
    wave->SetOutput(connector);
    connector->SetLevel1(&Level(2 * k - 1)->Core());
    connector->SetLevel2(&Level(2 * k)->Core());
    MMWaveIn[k] = wave;
    inputs_.SetInput(k, wave);
    MMConnector[k] = connector;
  }
  TMMConnector::SetEnterIdle(false);
}

void TfMain::CloseAllInputs() {
  inputs_.Close(InputWatch1);
}

void TfMain::StartInputsOfMode(int modeIndex) {
  if (modeIndex < 0 || modeIndex > 4) return;
  inputs_.Start(InputSet::kInputsOfMode[modeIndex], *InputWatch1);
  UpdateLostPanel();
  if (!TimerInputs->isActive()) TimerInputs->start();
}

void TfMain::NoteChosen(int k, const InputEntry& entry) {
  inputs_.NoteChosen(k, entry);
}

bool TfMain::InputIsNone(int k) const {
  return inputs_.IsNone(k);
}

void TfMain::ResolveInputs() {
  inputs_.Resolve();
}

bool TfMain::FindStoredInput(int k, QString& reason) {
  bool waitsForUser = false;
  if (inputs_.Find(k, reason, waitsForUser)) return true;
  // A loss is told once, when it begins. A source that only the user can settle (several
  // fit, or the stored value is no source) is told as well, also for an input lost first
  // for another reason, such as its client going away: the log must say it waits for them.
  if (waitsForUser && InputWatch1 && InputWatch1->Lost(k) && InputWatch1->Reason(k) != reason)
    ShowInputLost(k, true, reason);
  return false;
}

void TfMain::ShowInputLost(int k, bool lost, const QString& reason) {
  if (k < 1 || k > 12) return;
  if (lost)
    for (int n : {2 * k - 1, 2 * k}) Level(n)->ClearBlockPeak();
  UpdateLostPanel();
  // Scripts match the start of these lines: "Input k (Level a+b) lost: " and
  // "Input k (Level a+b) is back".
  const QString line = lost ? InputName(k) + QStringLiteral(" lost: ") +
                                  OneLine(inputs_.LostText(k, reason))
                            : InputName(k) + QStringLiteral(" is back: \"") +
                                  OneLine(inputs_.Source(k)) + QStringLiteral("\"");
  if (fLogFile)
    fLogFile->AddLine(line + QStringLiteral("  --> Time: ") +
                      SilenceLogTime(QDateTime::currentDateTime()));
  // And where a desk started from a terminal, or a session's journal, keeps it.
  std::fprintf(stderr, "Ostrel: %s\n", line.toUtf8().constData());
}

void TfMain::UpdateLostPanel() {
  if (!InputWatch1 || !LostPanel) return;
  QStringList names, reasons;
  for (int k = 1; k <= 12; ++k) {
    // Lost answers only for the inputs the mode uses; an input left without a source on
    // purpose is never lost.
    const bool lost = InputWatch1->Lost(k);
    const QString why = lost ? OneLine(inputs_.LostText(k, InputWatch1->Reason(k))) : QString();
    for (int n : {2 * k - 1, 2 * k}) {
      TMMLEDLABEL* led = Led(n);
      if (!led) continue;
      if (lost) {
        if (!led->graphicsEffect()) {
          auto* dim = new QGraphicsOpacityEffect(led);
          dim->setOpacity(0.35);
          led->setGraphicsEffect(dim);
        }
        led->setToolTip(InputName(k) + QStringLiteral(" lost: ") + why);
      } else {
        if (led->graphicsEffect()) led->setGraphicsEffect(nullptr);
        const QString title = InputWatch1->Title(k);
        led->setToolTip(title.isEmpty() ? QString()
                                        : InputName(k) + QStringLiteral(" now playing: ") +
                                              OneLine(title));
      }
    }
    if (!lost) continue;
    names << QString::number(k);
    reasons << InputName(k) + QStringLiteral(": ") + why;
  }
  if (names.isEmpty()) {
    LostPanel->hide();
    Panel1->setToolTip({});
    return;
  }
  // Short, so that it fits beside the meter standard's name in the narrow modes.
  LostPanel->setText(QStringLiteral("Lost ") + names.join(QStringLiteral(",")));
  LostPanel->show();
  Panel1->setToolTip(reasons.join(QStringLiteral("\n")));
}

void TfMain::BuildMenu() {
  auto add = [this](QMenu* menu, const char* name, const QString& caption,
                    void (TfMain::*handler)(), bool checkable = false) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    a->setCheckable(checkable);
    connect(a, &QAction::triggered, this, handler);
    return a;
  };
  // Every caption carries a keyboard mnemonic (Alt+S opens Settings), unique in its menu; the
  // text shown stays the same, and the function and numpad keys keep their own meaning.
  // Menus of the kind the skin check can draw in each state without opening them.
  const auto addMenu = [](auto* owner, const QString& title) {
    auto* menu = new LookMenu(title, owner);
    owner->addMenu(menu);
    return menu;
  };
  QMenu* settings = addMenu(MainMenu1, QStringLiteral("&Settings"));
  QMenu* inputMode = addMenu(settings, QStringLiteral("&Input mode"));
  N2Channels1 =
      add(inputMode, "N2Channels1", QStringLiteral("&2 Channels"), &TfMain::N2Channels1Click, true);
  N4Channels1 =
      add(inputMode, "N4Channels1", QStringLiteral("&4 Channels"), &TfMain::N4Channels1Click, true);
  N8Channels1 =
      add(inputMode, "N8Channels1", QStringLiteral("&8 Channels"), &TfMain::N8Channels1Click, true);
  N16Channels1 = add(inputMode, "N16Channels1", QStringLiteral("1&6 Channels"),
                     &TfMain::N16Channels1Click, true);
  N24Channels1 = add(inputMode, "N24Channels1", QStringLiteral("24 &Channels"),
                     &TfMain::N24Channels1Click, true);
  Level99 = add(settings, "Level99", QStringLiteral("Level &outfit"), &TfMain::Level99Click);
  Input1 = add(settings, "Input1", QStringLiteral("&Select audio input"), &TfMain::Input1Click);
  LevelLabel1 =
      add(settings, "LevelLabel1", QStringLiteral("Level &labels"), &TfMain::LevelLabel1Click);
  ProgramSkin1 =
      add(settings, "ProgramSkin1", QStringLiteral("&Program Skin"), &TfMain::ProgramSkin1Click);
  ShowLogfile1 =
      add(settings, "ShowLogfile1", QStringLiteral("Show Lo&gfile"), &TfMain::ShowLogfile1Click);
  AlarmActions1 =
      add(settings, "AlarmActions1", QStringLiteral("&Alarm actions"), &TfMain::AlarmActions1Click);
  settings->addSeparator()->setObjectName(QStringLiteral("N1"));
  Exit1 = add(settings, "Exit1", QStringLiteral("E&xit && Save"), &TfMain::Exit1Click);
  QMenu* help = addMenu(MainMenu1, QStringLiteral("&Help"));
  HelpFile1 = add(help, "HelpFile1", QStringLiteral("Help &File"), &TfMain::HelpFile1Click);
  Quandrelhomepage1 = add(help, "Quandrelhomepage1", QStringLiteral("&Quandrel homepage"),
                          &TfMain::Quandrelhomepage1Click);
  Info1 = add(help, "Info1", QStringLiteral("&Info"), &TfMain::Info1Click);
  // "Loudness" ends the Settings menu's list of windows, just above the separator, after
  // whichever window item comes last.
  Loudness1 = new QAction(QStringLiteral("Lou&dness"), settings);
  Loudness1->setObjectName(QStringLiteral("Loudness1"));
  connect(Loudness1, &QAction::triggered, this, &TfMain::Loudness1Click);
  for (QAction* a : settings->actions())
    if (a->objectName() == QLatin1String("N1")) settings->insertAction(a, Loudness1);
}

void TfMain::BuildStrips(QWidget* host) {
  for (int n = 1; n <= kChannels; ++n) {
    auto* strip = new QWidget(host);
    strip->setObjectName(QStringLiteral("Strip") + QString::number(n));
    strip->setProperty("Tag", kUnskinnedTag);
    strip->setGeometry(kStripWidth * (n - 1), 0, kStripWidth, kStripHeight);
    strip->setAutoFillBackground(true);
    QPalette black = strip->palette();
    black.setColor(QPalette::Window, Qt::black);
    strip->setPalette(black);

    auto* level = new TMMLevel(strip);
    level->setObjectName(QStringLiteral("Level") + QString::number(n));
    level->Bevel()->SetBevelOuter(bvRaised);
    level->Bevel()->SetBevelOuterWidth(1);
    level->Bevel()->SetBevelInner(bvNone);
    level->SetBounds(kLevelLeft, kLevelTop, kLevelWidth, kLedTop - 12);
    level->SetKind(lkVertical);
    level->SetChannel(n % 2 ? chLeft : chRight);
    level->SetMode(mStereo);
    level->SetBitLength(b16Bit);
    level->SetDecayMode(dmStepUp);
    level->SetBar1Color(clLime);
    level->SetBar2Color(clYellow);
    level->SetBar3Color(clRed);
    level->SetDecay(12);
    level->SetPoint1(n == 1 ? 58 : 56);
    level->SetPoint2(70);

    auto* picture = new TImageControl(QStringLiteral("ima_nordic") + QString::number(n), strip);
    picture->setGeometry(kPictureLeft, kPictureTop, kPictureWidth, kLedTop - 12);

    auto* scale = new TMMLevelScale(strip);
    scale->setObjectName(QStringLiteral("MMLevelScale") + QString::number(n));
    scale->SetBounds(kPictureLeft, kScaleTop, kPictureWidth, kLedTop - 12);
    scale->SetKind(lkVertical);
    scale->SetScaleTicks(26);
    scale->SetPoint1(91);
    scale->SetPoint2(92);
    scale->SetScale1Color(clSilver);
    scale->SetScale2Color(clSilver);
    scale->SetSensitivy(n == 1 ? -68 : -42);
    scale->setFont(ScaleFont());  // Tahoma, 11 pixels high
    TMMLevScale* ticks = scale->Scale();
    ticks->SetTickCount(10);
    ticks->SetEnlargeEvery(1);
    ticks->SetSize(7);
    ticks->SetOrigin(soInner);
    ticks->SetConnect(false);
    ticks->SetVisible(false);
    scale->hide();
    // Mono mode shows both the picture and the scale control on the even channels; the
    // picture is drawn for the meter's standard and reference level while the control keeps
    // a generic dB column, so the picture lies on top and the strip reads right from the
    // first frame, not only after the first resize hides the control.
    picture->raise();

    auto* led = new TMMLEDLABEL(strip);
    led->setObjectName(LedName(n));
    led->setGeometry(kLedLeft, kLedTop, kLedWidth, kLedHeight);
    led->SetCaption(QString::number(n));
    // One dot pitch for all 24 labels, sized for three letters and the blank that "Okay"
    // puts before channel 1's; longer labels are cut at the strip's edge.
    led->SetPitchCells(kLabelCells);
    led->SetLEDColor(clLime);
    led->SetInactiveColor(clBlack);
    connect(led, &TMMLEDLABEL::DblClick, this, &TfMain::LED1DblClick);
  }
}

void TfMain::IndexComponents() {
  // One case-insensitive index serves every composed-name lookup.
  for (QObject* o : findChildren<QObject*>()) {
    if (!o->objectName().isEmpty()) components_.insert(o->objectName().toLower(), o);
  }
}

QObject* TfMain::FindComponent(const QString& name) const {
  return components_.value(name.toLower(), nullptr);
}

TMMLevel* TfMain::Level(int n) const {
  return Channel<TMMLevel>(QStringLiteral("Level"), n);
}
TMMLEDLABEL* TfMain::Led(int n) const {
  return Channel<TMMLEDLABEL>(QStringLiteral("Led"), n);
}
TImageControl* TfMain::ImaNordic(int n) const {
  return Channel<TImageControl>(QStringLiteral("ima_Nordic"), n);
}
TMMLevelScale* TfMain::LevelScale(int n) const {
  return Channel<TMMLevelScale>(QStringLiteral("MMLevelScale"), n);
}
QTimer* TfMain::TimerStart(int n) const {
  return Channel<QTimer>(QStringLiteral("timer_start"), n);
}

// ---- Channel-count menu items ---------------------------------------------------------

void TfMain::EnableTimer1() {
  // Enabling an enabled timer does not restart its count.
  if (!Timer1->isActive()) Timer1->start();
}

void TfMain::MarkChannelMode(int modeIndex) {
  QAction* items[] = {N2Channels1, N4Channels1, N8Channels1, N16Channels1, N24Channels1};
  for (int i = 0; i < 5; ++i) items[i]->setChecked(i == modeIndex);
}

void TfMain::N2Channels1Click() {
  // This item's own mark follows the mode list, not the click.
  N2Channels1->setChecked(!N2Channels1->isChecked());
  fmulti->rg_mode->SetItemIndex(0);
  EnableTimer1();
}

void TfMain::N4Channels1Click() {
  N4Channels1->setChecked(!N4Channels1->isChecked());
  fmulti->rg_mode->SetItemIndex(1);
  EnableTimer1();
}

void TfMain::N8Channels1Click() {
  EnableTimer1();
  // Widths are of the window's inside, 57 pixels a strip, so no slice of the next strip
  // shows; a wider window shrinks, a narrower one keeps its width.
  setMaximumWidth(8 * kStripWidth);
  N16Channels1->setChecked(false);
  N24Channels1->setChecked(false);
}

void TfMain::N16Channels1Click() {
  setMaximumWidth(16 * kStripWidth);
  N8Channels1->setChecked(false);
  N24Channels1->setChecked(false);
  resize(16 * kStripWidth, height());
  EnableTimer1();
}

void TfMain::N24Channels1Click() {
  EnableTimer1();
  setMaximumWidth(kClientWidth);
  N8Channels1->setChecked(false);
  N16Channels1->setChecked(false);
  resize(kClientWidth, height());
}

// ---- Other menu items ----------------------------------------------------------------

void TfMain::Level99Click() {
  fSetLevel->show();
}

void TfMain::Input1Click() {
  CloseAllInputs();
  fmulti->exec();  // modal: other inputs' buffers are still served while it is open
  StartInputsOfMode(fmulti->rg_mode->ItemIndex());
}

void TfMain::LevelLabel1Click() {
  fLabels->exec();
}

void TfMain::ProgramSkin1Click() {
  fSkin->exec();
}

void TfMain::ShowLogfile1Click() {
  fLogFile->show();
}

void TfMain::AlarmActions1Click() {
  fAlarmActions->show();
}

void TfMain::Exit1Click() {
  close();
}

void TfMain::HelpFile1Click() {
  // The manual lies with the program's data, beside the program in a build tree and in the
  // installed data folder otherwise, wherever the program was started from.
  const QString name = QString::fromLatin1(kManualName);
  const QString installed = QDir(DataFolder()).absoluteFilePath(name);
  QString manual = installed;
  if (!QFileInfo::exists(manual)) manual = QDir(ProgramFolder()).absoluteFilePath(name);
  // A menu item that does nothing visible leaves the user guessing: say where the manual is
  // (or belongs), in a notice that does not stop the meters.
  if (!QFileInfo::exists(manual)) {
    ShowNotice(QStringLiteral("manual"), QStringLiteral("Help File"),
               QStringLiteral("The manual is missing. It belongs at:\n%1")
                   .arg(QDir::toNativeSeparators(installed)));
    return;
  }
  if (!ShellOpen(QUrl::fromLocalFile(manual)))
    ShowNotice(QStringLiteral("manual"), QStringLiteral("Help File"),
               QStringLiteral("No program was found to open the manual (the packages xdg-utils "
                              "and a PDF viewer provide one). The manual is at:\n%1")
                   .arg(QDir::toNativeSeparators(manual)));
}

void TfMain::Quandrelhomepage1Click() {
  ShellOpen(QUrl(QString::fromLatin1(kHomepage)));
}

void TfMain::Info1Click() {
  FrmInfo->show();
}

void TfMain::Loudness1Click() {
  fLoudness->show();
  fLoudness->raise();
}

void TfMain::LED1DblClick() {
  fLabels->exec();
}

// ---- Window handlers -------------------------------------------------------------------

void TfMain::FormResize() {
  const int height = Led(1)->y() - 12;
  for (int n = 1; n <= kChannels; ++n) {
    TMMLevel* level = Level(n);
    level->SetBounds(level->x(), level->y(), level->width(), height);
    TImageControl* picture = ImaNordic(n);
    picture->setGeometry(picture->x(), picture->y(), picture->width(), height);
    TMMLevelScale* scale = LevelScale(n);
    scale->SetBounds(scale->x(), scale->y(), scale->width(), height);
    scale->hide();
    picture->show();
  }
  if (fSetLevel) fSetLevel->rg_MeterClick();
}

void TfMain::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  // Every key makes the held markers step down: changing NumPeaks restarts their hold.
  for (int n = 1; n <= kChannels; ++n) Level(n)->SetNumPeaks(0);
  for (int n = 1; n <= kChannels; ++n) Level(n)->SetNumPeaks(fSetLevel->sp_peaks->Value());

  const bool keypad = modifiers & Qt::KeypadModifier;
  if (keypad && key >= Qt::Key_1 && key <= Qt::Key_9) {
    // Numpad 1..9 request entries 0..8; the list clamps requests past its end.
    fSetLevel->rg_Meter->SetItemIndex(key - Qt::Key_1);
  } else if (key >= Qt::Key_F6 && key <= Qt::Key_F10) {
    fmulti->rg_mode->SetItemIndex(key - Qt::Key_F6);
  }
}

namespace {
QString ChannelName(const char* prefix, int n) {
  return QString::fromLatin1(prefix) + QString::number(n);
}

// The file's own name: what follows the last path separator or drive colon.
QString BareFileName(const QString& path) {
  const qsizetype cut =
      std::max({path.lastIndexOf('/'), path.lastIndexOf('\\'), path.lastIndexOf(':')});
  return path.mid(cut + 1);
}
}  // namespace

void TfMain::RestoreChannel(int n) {
  TMMLevel* level = Level(n);
  level->SetDecay(ReadInt(ChannelName("Level Decay", n), level->Decay()));
  level->SetNumPeaks(ReadInt(ChannelName("Level NumPeaks", n), level->NumPeaks()));
  level->SetBar1Color(TColor(ReadInt(ChannelName("Level Bar1Color", n), int(level->Bar1Color()))));
  level->SetBar2Color(TColor(ReadInt(ChannelName("Level Bar2Color", n), int(level->Bar2Color()))));
  level->SetBar3Color(TColor(ReadInt(ChannelName("Level Bar3Color", n), int(level->Bar3Color()))));
  level->SetPoint1(ReadInt(ChannelName("Level Point1", n), level->Point1()));
  level->SetPoint2(ReadInt(ChannelName("Level Point2", n), level->Point2()));
  TMMLEDLABEL* led = Led(n);
  led->SetLEDColor(TColor(ReadInt(ChannelName("LedColor", n), int(led->LEDColor()))));
}

void TfMain::FormShow() {
  LogActive = true;
  SetScaleColor(clCream);
  // The standard handler picks its layout pass by the standard Level1 held before it.
  for (int n = 1; n <= 6; ++n) Level(n)->MeterStandard = 0;
  fmulti->rg_mode->SetItemIndex(ReadInt(QStringLiteral("rg Mode"), fmulti->rg_mode->ItemIndex()));
  fmulti->rg_modeClick();
  for (int n = 1; n <= kChannels; ++n) {
    Level(n)->SetPeakDelay(60);
    Level(n)->SetPeakSpeed(1);
    RestoreChannel(n);
  }
  detector_->ResetCounts();
  move(ReadInt(QStringLiteral("Window Left"), x()), ReadInt(QStringLiteral("Window top"), y()));
  for (int n = 1; n <= kChannels; ++n) Led(n)->SetCaption(ReadString(ChannelName("Edit ", n), {}));

  TfSetLevel& set = *fSetLevel;
  set.sp_peaks->SetValue(ReadInt(QStringLiteral("Peaks nr"), set.sp_peaks->Value()));
  set.MMLEDSpin5->SetValue(ReadInt(QStringLiteral("PSpot Space"), 1));
  set.MMLEDSpin5Change();
  set.sp_arlarm->SetValue(ReadInt(QStringLiteral("arlam sec"), 10));
  set.MMAudioPlayer1->SetFileName(ReadString(QStringLiteral("arlam file"), {}));
  set.lab_file->setText(BareFileName(set.MMAudioPlayer1->FileName()));
  set.CheckBox2->setChecked(ReadBool(QStringLiteral("Leave Peaks"), set.CheckBox2->isChecked()));
  set.CheckBox2Click();
  set.rg_Meter->SetItemIndex(ReadInt(QStringLiteral("rg Meter"), set.rg_Meter->ItemIndex()));
  set.rg_MeterClick();
  set.rg_integral->SetItemIndex(
      ReadInt(QStringLiteral("rg Integral ms"), set.rg_integral->ItemIndex()));
  set.rg_integralClick();
  set.rg_referenz->SetItemIndex(ReadInt(QStringLiteral("rg Integral"), 0));
  set.rg_referenzClick();
  fmulti->rg_sample->SetItemIndex(
      ReadInt(QStringLiteral("Samplerate"), fmulti->rg_sample->ItemIndex()));
  fmulti->rg_sampleClick();
  set.rg_stereo->SetItemIndex(ReadInt(QStringLiteral("rg Stereo"), set.rg_stereo->ItemIndex()));
  // Threshold, allowed silence and the detector's switch; the check follows the switch.
  SilenceControls::LoadSettings(set);
  set.nEdit2 = ReadInt(QStringLiteral("nEdit2"), set.nEdit2);
  set.ol_button->SetValue(ReadInt(QStringLiteral("Point1"), set.ol_button->Value()));

  // The very first start: the user picks the input devices before capture begins. The
  // modal window runs its own loop, so buffers and the start-up timer are served inside.
  // A store that cannot keep settings never gets a window that waits over the meters:
  // its notice offers the input setup instead.
  if (!ReadBool(QStringLiteral("is Sound"), false) && SettingsStoreProblem().isEmpty())
    fmulti->exec();

  ResolveInputs();
  set.MMAudioPlayer1->SetDeviceID(StoredOutputDevice(ReadInt(QStringLiteral("out"), 0),
                                                     ReadString(QStringLiteral("out name"), {})));
  CloseAllInputs();
  StartInputsOfMode(fmulti->rg_mode->ItemIndex());
}

void TfMain::Timer1Timer() {
  if (FrmInfo) FrmInfo->close();
  Timer1->stop();
  fSetLevel->rg_stereoClick();
  for (int n = 1; n <= kChannels; ++n) {
    Level(n)->SetPeakDelay(49);
    Level(n)->SetPeakSpeed(1);
    RestoreChannel(n);
  }
  detector_->ResetCounts();
  if (detector_->DetectionOn()) TimerOff->start();
}

void TfMain::FormClose() {
  StoreSettings();
}

void TfMain::StoreSettings() {
  // One group: a store that fails halfway (a full disk) keeps the complete set it had.
  SettingsGroup group;
  for (int n = 1; n <= kChannels; ++n) {
    const TMMLevel* level = Level(n);
    WriteInt(ChannelName("Level Delay", n), level->PeakDelay());
    WriteInt(ChannelName("Level Speed", n), level->PeakSpeed());
    WriteInt(ChannelName("Level Decay", n), level->Decay());
    WriteInt(ChannelName("Level NumPeaks", n), level->NumPeaks());
    WriteInt(ChannelName("Level Sensi", n), level->Sensitivy());
    WriteInt(ChannelName("Level Bar1Color", n), int(level->Bar1Color()));
    WriteInt(ChannelName("Level Bar2Color", n), int(level->Bar2Color()));
    WriteInt(ChannelName("Level Bar3Color", n), int(level->Bar3Color()));
    WriteInt(ChannelName("Level Point1", n), level->Point1());
    WriteInt(ChannelName("Level Point2", n), level->Point2());
    WriteInt(ChannelName("LedColor", n), int(Led(n)->LEDColor()));
  }
  const TfSetLevel& set = *fSetLevel;
  WriteInt(QStringLiteral("Point1"), set.ol_button->Value());
  WriteInt(QStringLiteral("rg Meter"), set.rg_Meter->ItemIndex());
  WriteInt(QStringLiteral("rg Integral ms"), set.rg_integral->ItemIndex());
  const SilenceDetector& silence = *detector_;
  WriteInt(QStringLiteral("rg Interval"), silence.RepeatInterval());
  WriteInt(QStringLiteral("rg Integral"), set.rg_referenz->ItemIndex());
  WriteInt(QStringLiteral("rg Stereo"), set.rg_stereo->ItemIndex());
  WriteInt(QStringLiteral("Peaks nr"), set.sp_peaks->Value());
  WriteInt(QStringLiteral("PSpot Space"), set.MMLEDSpin5->Value());
  WriteBool(QStringLiteral("Leave Peaks"), set.CheckBox2->isChecked());
  WriteInt(QStringLiteral("rg Mode"), fmulti->rg_mode->ItemIndex());
  WriteInt(QStringLiteral("Window Left"), x());
  WriteInt(QStringLiteral("Window Top"), y());
  WriteInt(QStringLiteral("Window height"), height());
  WriteInt(QStringLiteral("Input Mode"), width());
  WriteInt(QStringLiteral("db_value"), silence.ThresholdAmplitude());
  WriteInt(QStringLiteral("sec_value"), silence.SilenceSeconds());
  WriteInt(QStringLiteral("nEdit2"), set.nEdit2);
  WriteInt(QStringLiteral("db_value2"), silence.ThresholdDb());
  WriteBool(QStringLiteral("cb detect"), silence.DetectionOn());
  WriteBool(QStringLiteral("Stay Top"), set.cb_top->isChecked());
  WriteString(QStringLiteral("arlam file"), set.MMAudioPlayer1->FileName());
  WriteInt(QStringLiteral("arlam sec"), set.sp_arlarm->Value());
  if (fLoudness) fLoudness->StoreSettings();
}

void TfMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The show step runs when the window becomes visible, not when the window manager
  // merely restores it from an icon.
  if (!event->spontaneous()) FormShow();
  // The information window stays in front while the program comes up, whichever window
  // the window manager (if any) mapped last.
  if (FrmInfo && FrmInfo->isVisible()) FrmInfo->raise();
}

void TfMain::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FormResize();
}

void TfMain::keyPressEvent(QKeyEvent* event) {
  FormKeyDown(event->key(), event->modifiers());
}

void TfMain::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
  // The main window ends the program even while secondary windows are still open.
  QCoreApplication::quit();
}

}  // namespace ostrel
