#include "audio/uMultimode.h"

#include "app/Settings.h"
#include "app/uMain.h"
#include "app/uWindowSet.h"
#include "audio/MMWavIn.h"
#include "platform/controls/RadioGroup.h"
#include "platform/audio/WaveOutDevices.h"
#include "platform/WindowStyle.h"
#include "platform/audio/CombinedWaveIn.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace ostrel {

namespace {
constexpr int kClientWidth = 808, kClientHeight = 500;

QString StoredDevice(int k) {
  return QStringLiteral("multi_") + QString::number(k);
}

QString StoredName(const QString& key) {
  return key + QStringLiteral(" name");
}

// Selects entry `index`; -1 selects nothing.
void Select(QComboBox* list, int index) {
  list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

QComboBox* DeviceGroup(QWidget* parent, const QString& caption, const QString& label,
                       const QRect& geometry) {
  auto* group = new QGroupBox(caption, parent);
  group->setGeometry(geometry);
  auto* column = new QVBoxLayout(group);
  column->setContentsMargins(8, 2, 8, 6);
  column->setSpacing(3);
  column->addWidget(new QLabel(label, group));
  auto* list = new QComboBox(group);
  list->setEditable(false);
  column->addWidget(list);
  return list;
}
}  // namespace

Tfmulti::Tfmulti(QWidget* parent) : QDialog(parent, kDialogOnTop) {
  SetUpFixedWindow(this, "fmulti", QStringLiteral("Multi Mode Input Setup"), kClientWidth,
                   kClientHeight);

  rg_mode = new TRadioGroup(QStringLiteral(" Select the input mode "), this);
  rg_mode->setObjectName(QStringLiteral("rg_mode"));
  rg_mode->SetItems({"2 Channels", "4 Channels", "8 Channels", "16 Channels", "24 Channels"});
  rg_mode->SetColumns(5);
  rg_mode->SetItemIndex(2);
  rg_mode->setGeometry(10, 8, kClientWidth - 20, 46);
  rg_mode->OnClick = [this] { rg_modeClick(); };

  // Pairs 1-4 in the left column, 5-8 in the middle, 9-12 on the right.
  constexpr int kColumnWidth = 256, kRowHeight = 76, kTop = 62;
  for (int k = 1; k <= 12; ++k) {
    const int column = (k - 1) / 4, row = (k - 1) % 4;
    const QString caption = QStringLiteral(" Input Device %1&&%2 ").arg(2 * k - 1).arg(2 * k);
    cb[k] = DeviceGroup(this, caption, QStringLiteral("Select audio device to use for input "),
                        QRect(10 + column * (kColumnWidth + 8), kTop + row * kRowHeight,
                              kColumnWidth, kRowHeight - 6));
    cb[k]->setObjectName(QStringLiteral("cb_") + QString::number(k));
    cb[k]->setEnabled(k <= 8);
    connect(cb[k], &QComboBox::currentIndexChanged, this, &Tfmulti::UpdateJackRate);
  }

  rg_sample = new TRadioGroup(QStringLiteral("  Samplerate  for all devices   "), this);
  rg_sample->setObjectName(QStringLiteral("rg_sample"));
  rg_sample->SetItems({"44100 Hz", "48000 Hz"});
  rg_sample->SetColumns(2);
  rg_sample->SetItemIndex(0);
  rg_sample->setGeometry(10, kTop + 4 * kRowHeight + 4, 2 * kColumnWidth + 8, 46);
  rg_sample->OnClick = [this] {
    rg_sampleClick();
    UpdateJackRate();
  };
  lb_jackRate = new QLabel(this);
  lb_jackRate->setObjectName(QStringLiteral("lb_jackRate"));
  lb_jackRate->setWordWrap(true);
  lb_jackRate->setGeometry(2 * kColumnWidth + 28, kTop + 4 * kRowHeight + 8,
                           kClientWidth - 2 * kColumnWidth - 38, 42);
  lb_jackRate->hide();

  cb_out = DeviceGroup(this, QStringLiteral(" Output Device "),
                       QStringLiteral("Select audio device to use for output"),
                       QRect(10, kTop + 4 * kRowHeight + 56, 2 * kColumnWidth + 8, kRowHeight - 6));
  cb_out->setObjectName(QStringLiteral("cb_out"));

  btnOk = new QPushButton(QStringLiteral("OK"), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setDefault(true);
  btnOk->setGeometry(kClientWidth - 200, kClientHeight - 42, 90, 30);
  connect(btnOk, &QPushButton::clicked, this, &Tfmulti::btnOkClick);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setGeometry(kClientWidth - 100, kClientHeight - 42, 90, 30);
  connect(btnCancel, &QPushButton::clicked, this, &Tfmulti::btnCancelClick);

  OutputCount = WaveOutDevices::Count();
}

void Tfmulti::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void Tfmulti::FormShow() {
  for (int k = 1; k <= 12; ++k) cb[k]->clear();
  cb_out->clear();
  Entries.clear();
  if (!fMain) return;
  TMMWaveIn& first = *fMain->MMWaveIn[1];
  if (first.NumDevs() <= 0 || !first.Platform()) return;  // counted when the input was created

  // Asked afresh: devices come and go.
  Entries = CaptureEntries(*first.Platform());
  for (int k = 1; k <= 12; ++k)
    for (const InputEntry& e : Entries) cb[k]->addItem(e.text);
  cb_out->addItem(WaveOutDevices::Name(-1));
  for (int j = 0; j < OutputCount; ++j) cb_out->addItem(WaveOutDevices::Name(j));
  for (int k = 1; k <= 12; ++k) {
    const QString key = StoredDevice(k);
    Select(cb[k], MatchStoredEntry(Entries, ReadInt(key, 0), ReadString(StoredName(key), {})));
  }
  // The output list has no pairs: entry j + 1 is device j; a stored name wins as above.
  const QString outName = ReadString(StoredName(QStringLiteral("out")), {});
  const int outNumber = ReadInt(QStringLiteral("out"), 0);
  std::vector<InputEntry> outputs;
  for (int j = 0; j < cb_out->count(); ++j) outputs.push_back({cb_out->itemText(j), j - 1, 0, 2});
  const int out = MatchStoredEntry(outputs, outNumber, outName);
  Select(cb_out, out);
  UpdateJackRate();
}

// Each mode's width is its strips and nothing more.
static_assert([] {
  for (int i = 0; i < 5; ++i)
    if (Tfmulti::kModeWidths[i] != Tfmulti::kModeChannels[i] * TfMain::kStripWidth) return false;
  return true;
}());

void Tfmulti::rg_modeClick() {
  const int index = rg_mode->ItemIndex();
  if (index < 0 || index > 4) return;
  for (int k = 2; k <= 12; ++k) cb[k]->setEnabled(k <= kModeInputs[index]);
  UpdateJackRate();
  if (!fMain) return;
  fMain->setMaximumWidth(kModeWidths[index]);
  fMain->resize(kModeWidths[index], fMain->height());
  fMain->MarkChannelMode(index);
  fMain->ChannelCount = kModeChannels[index];
}

void Tfmulti::rg_sampleClick() {
  static constexpr int kRates[2] = {44100, 48000};
  const int index = rg_sample->ItemIndex();
  if (index < 0 || index > 1 || !fMain) return;
  for (int k = 1; k <= 12; ++k) {
    try {
      fMain->MMWaveIn[k]->SetSampleRate(kRates[index]);
    } catch (...) {
      // An input still open keeps its rate until it is closed and started again.
    }
  }
}

void Tfmulti::btnOkClick() {
  for (int k = 1; k <= 12; ++k) {
    const int index = cb[k]->currentIndex();
    // Nothing selected (its stored device is absent, say): what was stored stays.
    if (index < 0 || index >= int(Entries.size())) continue;
    const InputEntry& e = Entries[std::size_t(index)];
    WriteInt(StoredDevice(k), e.device);
    WriteString(StoredName(StoredDevice(k)), e.text);
  }
  if (cb_out->currentIndex() >= 0) {
    WriteInt(QStringLiteral("out"), cb_out->currentIndex() - 1);
    WriteString(StoredName(QStringLiteral("out")), cb_out->currentText());
  }
  WriteInt(QStringLiteral("Samplerate"), rg_sample->ItemIndex());
  // The inputs take their devices from what is stored now; one still open keeps its device
  // until it is closed and started again.
  if (fMain) fMain->ResolveInputs();
  WriteBool(QStringLiteral("is Sound"), true);
  accept();
}

void Tfmulti::UpdateJackRate() {
  lb_jackRate->hide();
  auto* table = fMain && fMain->MMWaveIn[1]
                    ? dynamic_cast<CombinedWaveIn*>(fMain->MMWaveIn[1]->Platform())
                    : nullptr;
  if (!table) return;
  bool jack = false;
  for (int k = 1; k <= 12 && !jack; ++k) {
    const int index = cb[k]->currentIndex();
    jack = cb[k]->isEnabled() && index >= 0 && index < int(Entries.size()) &&
           Entries[std::size_t(index)].device >= 0 &&
           table->IsJackDevice(Entries[std::size_t(index)].device);
  }
  const unsigned rate = jack ? table->Jack().ServerRate() : 0;
  if (rate == 0) return;
  static constexpr unsigned kRates[2] = {44100, 48000};
  const int chosen = rg_sample->ItemIndex();
  QString text = QStringLiteral("Capture runs at the JACK server's rate (%1 Hz)").arg(rate);
  if (chosen < 0 || chosen > 1 || kRates[chosen] != rate)
    text += QStringLiteral(": choose %1 Hz here").arg(rate);
  lb_jackRate->setText(text);
  lb_jackRate->show();
}

void Tfmulti::btnCancelClick() {
  reject();
}

}  // namespace ostrel
