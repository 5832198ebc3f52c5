/*
 * Builds and runs the multi-mode input setup dialog: a mode choice, twelve input-pair groups each
 * with a device list and a Ports button, a sample-rate choice, an output list, stream buttons, OK
 * and Cancel. Each showing runs FormShow, which reads the capture entries from the first input's
 * platform table, fills every list from them and selects for each input what is stored, or graph
 * sources on a first start. ListEntries[k] holds list k's entries, and a list item's data is an
 * index into it, so an entry added for one input extends only that input's list. Mode and rate
 * clicks act on the main window and inputs at once; OK writes the choices to the settings in one
 * committed group and has the main window resolve its inputs again.
 */
#include "audio/uMultimode.h"

#include "app/Settings.h"
#include "app/StoredInputs.h"
#include "app/uMain.h"
#include "app/uWindowSet.h"
#include "audio/MMWavIn.h"
#include "platform/controls/RadioGroup.h"
#include "platform/audio/WaveOutDevices.h"
#include "platform/WindowStyle.h"
#include "platform/audio/CombinedWaveIn.h"
#include "platform/audio/StreamAddress.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace ostrel {

namespace {
// Room for the layout below: three columns of 256 with 8 between, starting at x 10, end at 10 + 2
// * 264 + 256 = 794.
constexpr int kClientWidth = 808, kClientHeight = 540;

// The setting that stores a choice's name beside its number, e.g. "out" gives "out name".
QString StoredName(const QString& key) {
  return key + QStringLiteral(" name");
}

// Selects entry `index`; -1 selects nothing.
void Select(QComboBox* list, int index) {
  // An index past the end, such as 5 in a list of 3, also ends up as -1.
  list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

// Builds a captioned group at `geometry` with a label above a list and returns the list. With
// `extra`, a Ports button goes to the right of the list and is handed back through `extra`. The
// group is the parent of every widget it holds.
QComboBox* DeviceGroup(QWidget* parent, const QString& caption, const QString& label,
                       const QRect& geometry, QPushButton** extra = nullptr) {
  auto* group = new QGroupBox(caption, parent);
  group->setGeometry(geometry);
  auto* column = new QVBoxLayout(group);
  column->setContentsMargins(8, 2, 8, 6);
  column->setSpacing(3);
  column->addWidget(new QLabel(label, group));
  auto* list = new QComboBox(group);
  list->setEditable(false);
  // Long device descriptions open the list wide enough to read them.
  list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  list->setMinimumContentsLength(12);
  // Only the input groups pass `extra`; the output group gets no Ports button.
  if (extra) {
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(list, 1);
    *extra = new QPushButton(QStringLiteral("Ports…"), group);
    (*extra)->setToolTip(QStringLiteral("Choose any two ports of the JACK or PipeWire graph"));
    row->addWidget(*extra);
    column->addLayout(row);
  } else {
    column->addWidget(list);
  }
  return list;
}

// Fills `list` with `entries` under their groups' headings; an item's data is its index
// in `entries`, a heading has none and cannot be chosen.
void FillList(QComboBox* list, const std::vector<InputEntry>& entries) {
  // The cast fails for a model that is not a QStandardItemModel; the headings then stay plain,
  // selectable items.
  auto* model = qobject_cast<QStandardItemModel*>(list->model());
  // Keeps the tooltip and rate-note slots from running for each item added; callers run
  // UpdateJackRate themselves once filling is done.
  QSignalBlocker quiet(list);
  list->clear();
  // Starting at kDefault puts no heading before leading default entries. A heading goes in each
  // time the kind changes to one with a heading text, e.g. kinds Default, Device, Device, Graph
  // give headings before the first Device and before Graph.
  InputEntry::Kind group = InputEntry::kDefault;
  for (int i = 0; i < int(entries.size()); ++i) {
    const InputEntry& e = entries[std::size_t(i)];
    if (e.kind != group && !KindHeading(e.kind).isEmpty()) {
      list->addItem(KindHeading(e.kind));
      if (model) {
        // The heading is the item just added, at row count - 1.
        QStandardItem* heading = model->item(list->count() - 1);
        // No flags: it cannot be chosen, and having no data, SelectedEntry would give null for it.
        heading->setFlags(Qt::NoItemFlags);
        QFont bold = list->font();
        bold.setBold(true);
        heading->setData(bold, Qt::FontRole);
        // A heading reads as one, not as a greyed-out entry.
        heading->setData(list->palette().color(QPalette::Text), Qt::ForegroundRole);
      }
    }
    group = e.kind;
    // The data is the index in `entries`, not the row; the two differ once headings come in, so
    // entry 3 may sit at row 5.
    list->addItem(e.Label(), i);
    // The closed list is narrow: the whole name shows when the pointer rests on it.
    list->setItemData(list->count() - 1, e.Label(), Qt::ToolTipRole);
  }
}

// The closed list shows its choice's whole name as its tooltip.
void ShowChoiceAsTip(QComboBox* list) {
  // With nothing selected the tooltip is cleared.
  list->setToolTip(list->currentIndex() >= 0 ? list->currentText() : QString());
}
}  // namespace

// The lists stay empty here; showEvent fills them through FormShow.
Tfmulti::Tfmulti(QWidget* parent) : QDialog(parent, kDialogOnTop) {
  SetUpFixedWindow(this, "fmulti", QStringLiteral("Multi Mode Input Setup"), kClientWidth,
                   kClientHeight);

  rg_mode = new TRadioGroup(QStringLiteral(" Select the input mode "), this);
  rg_mode->setObjectName(QStringLiteral("rg_mode"));
  rg_mode->SetItems({"2 Channels", "4 Channels", "8 Channels", "16 Channels", "24 Channels"});
  rg_mode->SetColumns(5);
  // Index 2 is "8 Channels". rg_modeClick does not run here, so the main window keeps its mode
  // until a click.
  rg_mode->SetItemIndex(2);
  rg_mode->setGeometry(10, 8, kClientWidth - 20, 46);
  rg_mode->OnClick = [this] { rg_modeClick(); };

  // Pairs 1-4 in the left column, 5-8 in the middle, 9-12 on the right.
  constexpr int kColumnWidth = 256, kRowHeight = 76, kTop = 62;
  // Worked: k = 6 gives column 1 and row 1, so the group sits at x 274, y 138, captioned "Input
  // Device 11&&12"; the doubled ampersand shows as one, not as a shortcut mark.
  for (int k = 1; k <= 12; ++k) {
    const int column = (k - 1) / 4, row = (k - 1) % 4;
    const QString caption = QStringLiteral(" Input Device %1&&%2 ").arg(2 * k - 1).arg(2 * k);
    cb[k] = DeviceGroup(this, caption, QStringLiteral("Select audio device to use for input "),
                        QRect(10 + column * (kColumnWidth + 8), kTop + row * kRowHeight,
                              kColumnWidth, kRowHeight - 6),
                        &btnPorts[k]);
    cb[k]->setObjectName(QStringLiteral("cb_") + QString::number(k));
    // Only the first eight groups start enabled; rg_modeClick later enables them by the chosen
    // mode's kModeInputs.
    cb[k]->setEnabled(k <= 8);
    btnPorts[k]->setObjectName(QStringLiteral("btnPorts_") + QString::number(k));
    btnPorts[k]->setEnabled(k <= 8);
    connect(btnPorts[k], &QPushButton::clicked, this, [this, k] { btnPortsClick(k); });
    connect(cb[k], &QComboBox::currentIndexChanged, this, [this, k] { ShowChoiceAsTip(cb[k]); });
    // Any change of choice can add or remove a JACK source, so the rate note is worked out again.
    connect(cb[k], &QComboBox::currentIndexChanged, this, &Tfmulti::UpdateJackRate);
  }

  rg_sample = new TRadioGroup(QStringLiteral("  Samplerate  for all devices   "), this);
  rg_sample->setObjectName(QStringLiteral("rg_sample"));
  rg_sample->SetItems({"44100 Hz", "48000 Hz", "Follow the device"});
  rg_sample->SetColumns(3);
  // A new store follows the devices: any rate a sound server or interface runs at works
  // without a manual step.
  rg_sample->SetItemIndex(kFollowDevice);
  rg_sample->setGeometry(10, kTop + 4 * kRowHeight + 4, 2 * kColumnWidth + 8, 46);
  // The rate note depends on the chosen rate, so it is refreshed after the inputs are set.
  rg_sample->OnClick = [this] {
    rg_sampleClick();
    UpdateJackRate();
  };
  lb_jackRate = new QLabel(this);
  lb_jackRate->setObjectName(QStringLiteral("lb_jackRate"));
  lb_jackRate->setWordWrap(true);
  // The rate note and lb_nothing share one rectangle; UpdateJackRate keeps the rate note hidden
  // while lb_nothing shows.
  lb_jackRate->setGeometry(2 * kColumnWidth + 28, kTop + 4 * kRowHeight + 8,
                           kClientWidth - 2 * kColumnWidth - 38, 42);
  lb_jackRate->hide();
  // In the rate note's place, above OK and Cancel: with nothing to choose there is no JACK
  // source whose rate to tell, and UpdateJackRate leaves the note hidden.
  lb_nothing = new QLabel(this);
  lb_nothing->setObjectName(QStringLiteral("lb_nothing"));
  lb_nothing->setWordWrap(true);
  lb_nothing->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  lb_nothing->setGeometry(2 * kColumnWidth + 28, kTop + 4 * kRowHeight + 8,
                          kClientWidth - 2 * kColumnWidth - 38, 80);
  lb_nothing->hide();

  cb_out = DeviceGroup(this, QStringLiteral(" Output Device "),
                       QStringLiteral("Select audio device to use for output"),
                       QRect(10, kTop + 4 * kRowHeight + 56, 2 * kColumnWidth + 8, kRowHeight - 6));
  cb_out->setObjectName(QStringLiteral("cb_out"));

  // Beside the output device, above OK and Cancel.
  btnAddStream = new QPushButton(QStringLiteral("Add stream…"), this);
  btnAddStream->setObjectName(QStringLiteral("btnAddStream"));
  btnAddStream->setToolTip(QStringLiteral("Offer a network stream (Icecast, HLS, RTP, SRT…) in the lists"));
  // At x 2 * 256 + 28 = 540 and y 540 - 82 = 458, the row above OK and Cancel.
  btnAddStream->setGeometry(2 * kColumnWidth + 28, kClientHeight - 82, 125, 30);
  connect(btnAddStream, &QPushButton::clicked, this, &Tfmulti::btnAddStreamClick);
  btnRemoveStream = new QPushButton(QStringLiteral("Remove stream"), this);
  btnRemoveStream->setObjectName(QStringLiteral("btnRemoveStream"));
  btnRemoveStream->setGeometry(kClientWidth - 135, kClientHeight - 82, 125, 30);
  connect(btnRemoveStream, &QPushButton::clicked, this, &Tfmulti::btnRemoveStreamClick);

  btnOk = new QPushButton(QStringLiteral("OK"), this);
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setDefault(true);
  btnOk->setGeometry(kClientWidth - 200, kClientHeight - 42, 90, 30);
  connect(btnOk, &QPushButton::clicked, this, &Tfmulti::btnOkClick);
  btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->setGeometry(kClientWidth - 100, kClientHeight - 42, 90, 30);
  connect(btnCancel, &QPushButton::clicked, this, &Tfmulti::btnCancelClick);

  // Read only once, when the dialog is built; FormShow lists Name(-1) and then devices 0 to
  // OutputCount - 1 from this count.
  OutputCount = WaveOutDevices::Count();
}

void Tfmulti::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Runs on every showing, so each opening reflects the devices present then.
  FormShow();
}

// Maps list k's current item to its entry through the item's data. Gives null for k outside 1 to
// 12, no selection, a heading (it has no data) or an index past ListEntries[k].
const InputEntry* Tfmulti::SelectedEntry(int k) const {
  if (k < 1 || k > 12) return nullptr;
  const QVariant data = cb[k]->currentData();
  if (!data.isValid()) return nullptr;
  const int index = data.toInt();
  const auto& list = ListEntries[std::size_t(k)];
  return index >= 0 && index < int(list.size()) ? &list[std::size_t(index)] : nullptr;
}

void Tfmulti::SelectEntry(int k, int index) {
  // `index` is an entry index, not a row: findData finds the row holding it, and an index absent
  // from the list gives -1, which selects nothing.
  cb[k]->setCurrentIndex(index < 0 ? -1 : cb[k]->findData(index));
}

// Appends to input k's own list only, so the other lists keep matching Entries; the new item goes
// at the end, under no heading.
void Tfmulti::AddAndSelect(int k, const InputEntry& entry) {
  auto& list = ListEntries[std::size_t(k)];
  list.push_back(entry);
  cb[k]->addItem(entry.Label(), int(list.size()) - 1);
  SelectEntry(k, int(list.size()) - 1);
}

StoredChoice Tfmulti::ReadStoredChoice(int k) {
  // Qualified, because the unqualified name would find this member again rather than the free
  // function.
  return ostrel::ReadStoredChoice(k);
}

void Tfmulti::WriteStoredChoice(int k, const InputEntry& e) {
  ostrel::WriteStoredChoice(k, e);
}

// Clears every list first, so nothing from an earlier showing survives.
void Tfmulti::FormShow() {
  for (int k = 1; k <= 12; ++k) {
    cb[k]->clear();
    ListEntries[std::size_t(k)].clear();
  }
  cb_out->clear();
  Entries.clear();
  lb_nothing->hide();
  // Without a main window or a platform table the lists stay empty and nothing is selected.
  if (!fMain) return;
  TMMWaveIn& first = *fMain->MMWaveIn[1];
  TWaveInTable* platform = first.Platform();
  if (!platform) return;

  // Asked afresh: devices come and go, and streams may have been stored meanwhile.
  ApplyStoredStreams();
  Entries = CaptureEntries(*platform);
  const std::vector<TSourcePort> present = platform->SourcePorts();
  // True when every entry is kNone or kDefault, and also when there are no entries at all.
  const bool nothing = std::none_of(Entries.begin(), Entries.end(), [](const InputEntry& e) {
    return e.kind != InputEntry::kNone && e.kind != InputEntry::kDefault;
  });
  if (nothing) {
    lb_nothing->setText(QStringLiteral(
        "No capture device or JACK/PipeWire source was found. Connect one, or start its "
        "server, then open this window again."));
    lb_nothing->show();
  }
  for (int k = 1; k <= 12; ++k) {
    ListEntries[std::size_t(k)] = Entries;
    FillList(cb[k], Entries);
  }
  cb_out->addItem(WaveOutDevices::Name(-1));
  for (int j = 0; j < OutputCount; ++j) cb_out->addItem(WaveOutDevices::Name(j));

  // Only btnOkClick writes "is Sound" true, so every showing counts as a first start until OK has
  // been pressed once.
  const bool firstStart = !ReadBool(QStringLiteral("is Sound"), false);
  // On a first start with graph sources present, those are preselected and the stored choices are
  // not read.
  if (!(firstStart && PreselectGraphSources())) {
    for (int k = 1; k <= 12; ++k) {
      const StoredChoice stored = ReadStoredChoice(k);
      // Nothing stored at all: entry 1, the first real device.
      if (firstStart && stored.name.isEmpty() && stored.ports.isEmpty() &&
          stored.source.isEmpty() && stored.number == 0 && !Entries.empty()) {
        const auto real = std::find_if(Entries.begin() + 1, Entries.end(), [](const InputEntry& e) {
          return e.kind != InputEntry::kNone;
        });
        // With nothing to choose, "None" rather than a blank list.
        SelectEntry(k, real == Entries.end() ? int(Entries.size()) - 1 : int(real - Entries.begin()));
        continue;
      }
      // The source the input has in this run counts, as it does for the main window.
      const ResolvedChoice r = ResolveChoice(stored, Entries, present, fMain->BoundInstance(k));
      switch (r.state) {
        case ResolvedChoice::kFound: {
          const auto& list = ListEntries[std::size_t(k)];
          // A found entry equal to none of this input's entries is appended for this input alone.
          const auto it = std::find(list.begin(), list.end(), r.entry);
          if (it != list.end())
            SelectEntry(k, int(it - list.begin()));
          else
            AddAndSelect(k, r.entry);
          break;
        }
        case ResolvedChoice::kNone:
          // kNone takes the last entry, the one the first-start branch also uses when nothing real
          // is present.
          SelectEntry(k, int(Entries.size()) - 1);
          break;
        // Any other state (absent or ambiguous) keeps a kStored entry; btnOkClick skips kStored,
        // so the stored setting is left as it is.
        default: {
          // What is stored stays stored, and says so, until another entry is chosen.
          InputEntry kept{r.source, stored.number, 0, 2};
          kept.kind = InputEntry::kStored;
          kept.label = r.source + (r.state == ResolvedChoice::kAmbiguous
                                       ? QStringLiteral(" (ambiguous: %1)")
                                             .arg(r.candidates.join(QStringLiteral(", ")))
                                       : QStringLiteral(" (absent)"));
          AddAndSelect(k, kept);
        }
      }
    }
  }
  // The output list has no pairs: entry j + 1 is device j; a stored name wins as above.
  const QString outName = ReadString(StoredName(QStringLiteral("out")), {});
  const int outNumber = ReadInt(QStringLiteral("out"), 0);
  std::vector<InputEntry> outputs;
  // Row j stands for device j - 1: row 0 is Name(-1) and row 3 is device 2. A match outside the
  // rows leaves the list with no selection.
  for (int j = 0; j < cb_out->count(); ++j) outputs.push_back({cb_out->itemText(j), j - 1, 0, 2});
  const int out = MatchStoredEntry(outputs, outNumber, outName);
  Select(cb_out, out);
  // Last, after every selection, since FillList blocked the signals that would otherwise have run
  // it.
  UpdateJackRate();
}

namespace {
QString StreamKey(int n, const char* suffix) {
  // E.g. n 3 with " name" gives "stream_3 name".
  return QStringLiteral("stream_") + QString::number(n) + QLatin1String(suffix);
}
}  // namespace

std::vector<StreamSource> Tfmulti::ReadStoredStreams() {
  return ostrel::ReadStoredStreams();
}

void Tfmulti::ApplyStoredStreams() {
  if (!fMain || !fMain->MMWaveIn[1]) return;
  ostrel::ApplyStoredStreams(fMain->MMWaveIn[1]->Platform());
}

// Checks in order: empty name, a name already stored (compared exactly with the trimmed name), the
// address through CheckStreamUrl, then a free slot. The first failure sets `why` and returns
// false. A slot counts as free only when both its name and its address are empty.
bool Tfmulti::AddStoredStream(const QString& name, const QString& url, QString* why) {
  auto refuse = [why](const QString& text) {
    if (why) *why = text;
    return false;
  };
  const QString n = name.trimmed(), u = url.trimmed();
  if (n.isEmpty()) return refuse(QStringLiteral("Give the stream a name."));
  const std::string own = n.toStdString();
  const auto stored = ReadStoredStreams();
  if (std::any_of(stored.begin(), stored.end(), [&](const StreamSource& s) { return s.name == own; }))
    return refuse(QStringLiteral("A stream named \"%1\" is there already.").arg(n));
  if (const std::string bad = CheckStreamUrl(u.toStdString()); !bad.empty())
    return refuse(QStringLiteral("Not a stream address: %1.").arg(QString::fromStdString(bad)));
  for (int k = 1; k <= kMaxStreams; ++k) {
    if (!ReadString(StreamKey(k, " name"), {}).isEmpty() ||
        !ReadString(StreamKey(k, " url"), {}).isEmpty())
      continue;
    // The name and address are written together in one group and committed before returning.
    SettingsGroup group;
    WriteString(StreamKey(k, " name"), n);
    WriteString(StreamKey(k, " url"), u);
    group.Commit();
    return true;
  }
  return refuse(QStringLiteral("%1 streams are stored already; remove one first.").arg(kMaxStreams));
}

// Clears every slot whose trimmed name matches, so duplicates all go; the group is committed even
// when nothing matched, and the result says whether any slot was cleared.
bool Tfmulti::RemoveStoredStream(const QString& name) {
  bool removed = false;
  SettingsGroup group;
  for (int n = 1; n <= kMaxStreams; ++n) {
    if (ReadString(StreamKey(n, " name"), {}).trimmed() != name.trimmed()) continue;
    WriteString(StreamKey(n, " name"), {});
    WriteString(StreamKey(n, " url"), {});
    removed = true;
  }
  group.Commit();
  return removed;
}

void Tfmulti::RefillKeepingChoices() {
  if (!fMain || !fMain->MMWaveIn[1] || !fMain->MMWaveIn[1]->Platform()) return;
  // Copies by value: SelectedEntry points into ListEntries[k], which is replaced below. Only slots
  // 1 to 12 are used.
  std::array<std::optional<InputEntry>, 13> kept;
  for (int k = 1; k <= 12; ++k)
    if (const InputEntry* e = SelectedEntry(k)) kept[std::size_t(k)] = *e;
  ApplyStoredStreams();
  // Read afresh after the streams are put in place, so a stream just added or removed shows up in
  // the lists.
  Entries = CaptureEntries(*fMain->MMWaveIn[1]->Platform());
  for (int k = 1; k <= 12; ++k) {
    ListEntries[std::size_t(k)] = Entries;
    FillList(cb[k], Entries);
    const auto& e = kept[std::size_t(k)];
    if (!e) continue;
    const auto& list = ListEntries[std::size_t(k)];
    if (const auto it = std::find(list.begin(), list.end(), *e); it != list.end())
      SelectEntry(k, int(it - list.begin()));
    else if (e->kind != InputEntry::kStream)  // a stream just removed is chosen no more
      AddAndSelect(k, *e);
  }
  UpdateJackRate();
}

void Tfmulti::btnAddStreamClick() {
  // Local widgets are children of `ask`, and the accept slot captures them by reference; that
  // holds because exec runs while they live.
  QDialog ask(this, kDialogOnTop);
  ask.setObjectName(QStringLiteral("StreamDialog"));
  ask.setWindowTitle(QStringLiteral("Add stream"));
  auto* form = new QFormLayout(&ask);
  auto* name = new QLineEdit(&ask);
  name->setObjectName(QStringLiteral("ed_name"));
  auto* url = new QLineEdit(&ask);
  url->setObjectName(QStringLiteral("ed_url"));
  url->setPlaceholderText(QStringLiteral("http://radio.example.org:8000/live.mp3"));
  url->setMinimumWidth(360);
  auto* why = new QLabel(&ask);
  why->setObjectName(QStringLiteral("lb_why"));
  why->setWordWrap(true);
  QPalette red = why->palette();
  red.setColor(QPalette::WindowText, QColor(0xC0, 0, 0));
  why->setPalette(red);
  why->hide();
  form->addRow(QStringLiteral("Name"), name);
  form->addRow(QStringLiteral("Address"), url);
  form->addRow(why);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &ask);
  // Refused with its reason, the dialog stays open for the address to be mended.
  connect(buttons, &QDialogButtonBox::accepted, &ask, [&] {
    QString reason;
    if (AddStoredStream(name->text(), url->text(), &reason)) {
      ask.accept();
      return;
    }
    why->setText(reason);
    why->show();
  });
  connect(buttons, &QDialogButtonBox::rejected, &ask, &QDialog::reject);
  form->addRow(buttons);
  // The stream is stored by the time the dialog is accepted; the lists are only refilled then,
  // keeping each input's choice.
  if (ask.exec() == QDialog::Accepted) RefillKeepingChoices();
}

void Tfmulti::btnRemoveStreamClick() {
  const std::vector<StreamSource> streams = ReadStoredStreams();
  if (streams.empty()) {
    QMessageBox::information(this, QStringLiteral("Remove stream"),
                             QStringLiteral("No network stream is stored."));
    return;
  }
  QDialog ask(this, kDialogOnTop);
  ask.setObjectName(QStringLiteral("RemoveStreamDialog"));
  ask.setWindowTitle(QStringLiteral("Remove stream"));
  auto* form = new QFormLayout(&ask);
  auto* list = new QComboBox(&ask);
  list->setObjectName(QStringLiteral("cb_streams"));
  for (const StreamSource& s : streams)
    list->addItem(QString::fromStdString(s.name + "  (" + StreamUrlForPeople(s.url) + ")"),
                  QString::fromStdString(s.name));
  form->addRow(QStringLiteral("Stream"), list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &ask);
  connect(buttons, &QDialogButtonBox::accepted, &ask, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &ask, &QDialog::reject);
  form->addRow(buttons);
  if (ask.exec() != QDialog::Accepted) return;
  // Removing by name and refilling drops any input's choice of that stream, since
  // RefillKeepingChoices does not add a kStream entry back.
  RemoveStoredStream(list->currentData().toString());
  RefillKeepingChoices();
}

// Returns false when no graph entry has ports, and the caller then reads the stored choices.
// Worked: graph entries 4 ("Monitor of X"), 5 and 6 give the order 5, 6, 4, so inputs 1 to 3 get
// those and inputs 4 to 12 the last entry. Follow the device is chosen too.
bool Tfmulti::PreselectGraphSources() {
  // The server's own sources first (players, inputs), the monitors of its outputs after.
  std::vector<int> graph;
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < int(Entries.size()); ++i) {
      const InputEntry& e = Entries[std::size_t(i)];
      if (e.kind != InputEntry::kGraph || e.ports.empty()) continue;
      const bool monitor = e.label.startsWith(QStringLiteral("Monitor of "));
      if (monitor == (pass == 1)) graph.push_back(i);
    }
  if (graph.empty()) return false;
  for (int k = 1; k <= 12; ++k)
    SelectEntry(k, k <= int(graph.size()) ? graph[std::size_t(k - 1)] : int(Entries.size()) - 1);
  rg_sample->SetItemIndex(kFollowDevice);
  return true;
}

void Tfmulti::btnPortsClick(int k) {
  // Does nothing without a main window, for k outside 1 to 12, or when input k has no platform
  // table.
  if (!fMain || k < 1 || k > 12 || !fMain->MMWaveIn[k]->Platform()) return;
  const std::vector<TSourcePort> present = fMain->MMWaveIn[k]->Platform()->SourcePorts();
  if (present.empty()) {
    QMessageBox::information(this, QStringLiteral("Ports"),
                             QStringLiteral("No JACK or PipeWire server with audio ports runs."));
    return;
  }
  QDialog ask(this, kDialogOnTop);
  ask.setObjectName(QStringLiteral("PortsDialog"));
  ask.setWindowTitle(QStringLiteral("Ports of Input %1").arg(k));
  auto* form = new QFormLayout(&ask);
  auto* left = new QComboBox(&ask);
  auto* right = new QComboBox(&ask);
  left->setObjectName(QStringLiteral("cb_left"));
  right->setObjectName(QStringLiteral("cb_right"));
  for (const TSourcePort& p : present) {
    QString label = QString::fromStdString(p.name);
    if (!p.description.empty()) label += QStringLiteral("  (%1)").arg(QString::fromStdString(p.description));
    left->addItem(label, QString::fromStdString(p.name));
    right->addItem(label, QString::fromStdString(p.name));
  }
  // Opens on the current entry's first and last ports; a port no longer present gives -1, which is
  // raised to row 0. With no ports chosen, left shows the first port and right the second when
  // there is one.
  if (const InputEntry* e = SelectedEntry(k); e && !e->ports.empty()) {
    left->setCurrentIndex(std::max(0, left->findData(QString::fromStdString(e->ports.front()))));
    right->setCurrentIndex(
        std::max(0, right->findData(QString::fromStdString(e->ports.back()))));
  } else if (present.size() > 1) {
    right->setCurrentIndex(1);
  }
  form->addRow(QStringLiteral("Left (channel %1)").arg(2 * k - 1), left);
  form->addRow(QStringLiteral("Right (channel %1)").arg(2 * k), right);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &ask);
  connect(buttons, &QDialogButtonBox::accepted, &ask, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &ask, &QDialog::reject);
  form->addRow(buttons);
  if (ask.exec() != QDialog::Accepted) return;

  // The two names may be the same port when one is picked on both sides.
  std::vector<std::string> ports{left->currentData().toString().toStdString(),
                                 right->currentData().toString().toStdString()};
  StoredChoice chosen;
  chosen.ports = JoinNames(ports);
  chosen.name = QString::fromStdString(ports[0]) + QStringLiteral(" + ") +
                QString::fromStdString(ports[1]);
  // Nodes are collected in port order, one for each present port whose name matches.
  std::vector<std::string> nodes;
  for (const std::string& name : ports)
    for (const TSourcePort& p : present)
      if (p.name == name) nodes.push_back(p.node);
  chosen.nodes = JoinNames(nodes);
  InputEntry entry;
  entry.kind = InputEntry::kGraph;
  entry.oneByOne = true;
  entry.text = chosen.name;
  entry.label = chosen.name;
  entry.ports = ports;
  entry.nodes = nodes;
  entry.channels = 2;
  // The device is the first port's source device, as DeviceID is for inputs recording by ports.
  entry.device = fMain->MMWaveIn[k]->Platform()->DeviceOfPort(ports[0]);
  // Nothing is stored yet; btnOkClick writes the entry when OK is pressed.
  AddAndSelect(k, entry);
}

// Each mode's width is its strips and nothing more.
static_assert([] {
  for (int i = 0; i < 5; ++i)
    if (Tfmulti::kModeWidths[i] != Tfmulti::kModeChannels[i] * TfMain::kStripWidth) return false;
  return true;
}());

// List 1 is always enabled; lists 2 to 12 follow the mode's kModeInputs, and the rate note is
// redone because disabled lists do not count for it.
void Tfmulti::rg_modeClick() {
  const int index = rg_mode->ItemIndex();
  if (index < 0 || index > 4) return;
  for (int k = 2; k <= 12; ++k) {
    cb[k]->setEnabled(k <= kModeInputs[index]);
    btnPorts[k]->setEnabled(k <= kModeInputs[index]);
  }
  UpdateJackRate();
  if (!fMain) return;
  // The maximum is set before the resize, so the window can grow past its old maximum.
  fMain->setMaximumWidth(kModeWidths[index]);
  fMain->resize(kModeWidths[index], fMain->height());
  fMain->MarkChannelMode(index);
  fMain->ChannelCount = kModeChannels[index];
}

// Indices 0 and 1 pick a fixed rate and clear following; kFollowDevice sets following and leaves
// the rate to each open. Out-of-range indices or no main window change nothing.
void Tfmulti::rg_sampleClick() {
  static constexpr int kRates[2] = {44100, 48000};
  const int index = rg_sample->ItemIndex();
  if (index < 0 || index > kFollowDevice || !fMain) return;
  for (int k = 1; k <= 12; ++k) {
    TMMWaveIn& input = *fMain->MMWaveIn[k];
    input.SetFollowDeviceRate(index == kFollowDevice);
    if (index == kFollowDevice) continue;  // each open takes its device's rate
    try {
      input.SetSampleRate(kRates[index]);
    } catch (...) {
      // An input still open keeps its rate until it is closed and started again.
    }
  }
}

void Tfmulti::btnOkClick() {
  // Every write below goes into this one group, committed just before the dialog closes.
  SettingsGroup group;
  for (int k = 1; k <= 12; ++k) {
    const InputEntry* e = SelectedEntry(k);
    // Nothing selected, or the stored choice that is not present now: what was stored
    // stays (the device may come back).
    if (!e || e->kind == InputEntry::kStored) continue;
    WriteStoredChoice(k, *e);
    if (fMain) fMain->NoteChosen(k, *e);
  }
  if (cb_out->currentIndex() >= 0) {
    // Row 0 is stored as -1 and row j as device j - 1, the mapping FormShow reads back.
    WriteInt(QStringLiteral("out"), cb_out->currentIndex() - 1);
    WriteString(StoredName(QStringLiteral("out")), cb_out->currentText());
  }
  // Stores the index, not the rate: 0 and 1 are the fixed rates, 2 follows the device.
  WriteInt(QStringLiteral("Samplerate"), rg_sample->ItemIndex());
  // The inputs take their devices from what is stored now; one still open keeps its device
  // until it is closed and started again.
  if (fMain) fMain->ResolveInputs();
  WriteBool(QStringLiteral("is Sound"), true);
  // Confirmed: the mode and everything else is stored now too, not only when the program
  // ends.
  if (fMain) fMain->StoreSettings();
  group.Commit();
  accept();
}

// Shows the note only when some enabled input has chosen a JACK device and the server reports a
// rate. Worked: 48000 chosen against a 48000 Hz server says capture runs at its rate; 48000 chosen
// against a 44100 Hz server advises Follow the device.
void Tfmulti::UpdateJackRate() {
  lb_jackRate->hide();
  if (!lb_nothing->isHidden()) return;  // the two share one place
  // Only a CombinedWaveIn table knows JACK devices; any other table leaves the note hidden.
  auto* table = fMain && fMain->MMWaveIn[1]
                    ? dynamic_cast<CombinedWaveIn*>(fMain->MMWaveIn[1]->Platform())
                    : nullptr;
  if (!table) return;
  bool jack = false;
  // Stops at the first enabled input whose device is a JACK device.
  for (int k = 1; k <= 12 && !jack; ++k) {
    const InputEntry* e = SelectedEntry(k);
    jack = cb[k]->isEnabled() && e && e->device >= 0 && table->IsJackDevice(e->device);
  }
  const unsigned rate = jack ? table->Jack().ServerRate() : 0;
  if (rate == 0) return;
  static constexpr unsigned kRates[2] = {44100, 48000};
  const int chosen = rg_sample->ItemIndex();
  QString text;
  if (chosen == kFollowDevice)
    text = QStringLiteral("The JACK server runs at %1 Hz; its sources are captured at that rate")
               .arg(rate);
  else if (chosen >= 0 && chosen < kFollowDevice && kRates[chosen] == rate)
    text = QStringLiteral("Capture runs at the JACK server's rate (%1 Hz)").arg(rate);
  else
    text = QStringLiteral("The JACK server runs at %1 Hz: choose \"Follow the device\"").arg(rate);
  lb_jackRate->setText(text);
  lb_jackRate->show();
}

void Tfmulti::btnCancelClick() {
  reject();
}

}  // namespace ostrel
