// Every shipped skin keeps every text of every window readable, measured on the rendered
// pixels: each text is drawn once as it is and once with its text taken away, and the
// pixels that differ are its glyphs, each compared with the ground the same spot shows
// without the text. The strongest glyph pixel must stand out from its ground as the web's
// accessibility guidelines ask of text (contrast ratio), whatever mix of palette, style
// sheet and a window's own colours produced it.
#include "ProgramTestEnv.h"
#include "app/uInfo.h"
#include "app/uMain.h"
#include "app/uWindowSet.h"
#include "audio/uMultimode.h"
#include "ballistics/uSet_Level.h"
#include "labels_skins/uLabels.h"
#include "labels_skins/uSkin.h"
#include "loudness/uLoudness.h"
#include "platform/skin/SkinData.h"
#include "silence/uAlarmActions.h"
#include "silence/uLogFile.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <functional>

namespace ostrel {
namespace {

// Normal text needs 4.5 : 1; bold or large text 3 : 1. The measure takes the strongest pixel
// of the glyphs, so anti-aliasing does not count against a text.
constexpr double kNormalText = 4.5;
constexpr double kLargeText = 3.0;

double Luminance(QRgb c) {
  const auto channel = [](int v8) {
    const double v = v8 / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}
double Contrast(QRgb a, QRgb b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A text of a window and how to take it away for a moment.
struct Text {
  QWidget* widget;
  QString what;
  std::function<void()> clear;
  std::function<void()> restore;
};

void AddText(std::vector<Text>& out, QWidget* w, const QString& what, std::function<void()> clear,
             std::function<void()> restore) {
  out.push_back({w, what, std::move(clear), std::move(restore)});
}

std::vector<Text> TextsOf(QWidget* window) {
  std::vector<Text> texts;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(window) || !w->isEnabled()) continue;  // greyed-out text is exempt
    const QString name = w->objectName().isEmpty()
                             ? QString::fromLatin1(w->metaObject()->className())
                             : w->objectName();
    if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().trimmed().isEmpty()) {
      const QString text = label->text();
      AddText(
          texts, w, name + " \"" + text + "\"", [label] { label->setText({}); },
          [label, text] { label->setText(text); });
    } else if (auto* button = qobject_cast<QAbstractButton*>(w);
               button && !button->text().trimmed().isEmpty()) {
      const QString text = button->text();
      AddText(
          texts, w, name + " \"" + text + "\"", [button] { button->setText({}); },
          [button, text] { button->setText(text); });
    } else if (auto* group = qobject_cast<QGroupBox*>(w);
               group && !group->title().trimmed().isEmpty()) {
      const QString text = group->title();
      AddText(
          texts, w, name + " \"" + text + "\"", [group] { group->setTitle({}); },
          [group, text] { group->setTitle(text); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(w); edit &&
                                                         !edit->text().trimmed().isEmpty() &&
                                                         !qobject_cast<QComboBox*>(w->parent())) {
      const QString text = edit->text();
      AddText(
          texts, w, name + " \"" + text + "\"", [edit] { edit->setText({}); },
          [edit, text] { edit->setText(text); });
    } else if (auto* combo = qobject_cast<QComboBox*>(w);
               combo && !combo->currentText().trimmed().isEmpty()) {
      const int i = combo->currentIndex();
      const QString text = combo->itemText(i);
      AddText(
          texts, w, name + " \"" + text + "\"", [combo, i] { combo->setItemText(i, {}); },
          [combo, i, text] { combo->setItemText(i, text); });
    } else if (auto* menu = qobject_cast<QMenuBar*>(w)) {
      for (QAction* a : menu->actions()) {
        const QString text = a->text();
        AddText(
            texts, w, name + " \"" + text + "\"", [a] { a->setText({}); },
            [a, text] { a->setText(text); });
      }
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w);
               memo && !memo->toPlainText().isEmpty()) {
      const QString text = memo->toPlainText();
      AddText(
          texts, w, name, [memo] { memo->clear(); }, [memo, text] { memo->setPlainText(text); });
    } else if (auto* rich = qobject_cast<QTextEdit*>(w); rich && !rich->toPlainText().isEmpty()) {
      const QString text = rich->toPlainText();
      AddText(
          texts, w, name, [rich] { rich->clear(); }, [rich, text] { rich->setPlainText(text); });
    } else if (auto* list = qobject_cast<QListWidget*>(w); list && list->count() > 0) {
      QListWidgetItem* item = list->item(0);
      const QString text = item->text();
      AddText(
          texts, w, name, [item] { item->setText({}); }, [item, text] { item->setText(text); });
    }
  }
  return texts;
}

// The strongest contrast of the text's glyph pixels with the ground they stand on, and
// whether the text is large or bold. 0 when the text draws no pixel at all.
double TextContrast(QWidget* window, const Text& t, bool* large) {
  const QRect area(t.widget->mapTo(window, QPoint(0, 0)), t.widget->size());
  const QImage with = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
  t.clear();
  const QImage without = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
  t.restore();
  double best = 0;
  for (int y = 0; y < with.height() && y < without.height(); ++y)
    for (int x = 0; x < with.width() && x < without.width(); ++x) {
      const QRgb a = with.pixel(x, y), b = without.pixel(x, y);
      if (a != b) best = std::max(best, Contrast(a, b));
    }
  const QFont f = t.widget->font();
  *large = f.bold() || f.weight() >= QFont::DemiBold || QFontInfo(f).pixelSize() >= 18;
  return best;
}

class SkinContrastTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateWindowSet();
    // A log line, as the log window shows them after an alarm.
    fLogFile->logMemo->setPlainText(QStringLiteral("Ch 3  Git  -62.15 dB  12:00:00"));
    for (QWidget* w : Windows()) w->show();
  }
  void TearDown() override { DestroyWindowSet(); }
  static std::vector<QWidget*> Windows() {
    return {fMain, fSetLevel, fLabels, fmulti, fSkin, FrmInfo, fLogFile, fAlarmActions, fLoudness};
  }
  test::ProgramTestEnv env_;
};

TEST_F(SkinContrastTest, EverySkinKeepsEveryTextOfEveryWindowReadable) {
  TSkinData& engine = ProgramSkin();
  for (const QString& file : TfSkin::SkinFiles()) {
    engine.SetSkinFile(QFileInfo(QStringLiteral(OSTREL_SKINS_DIR)).absolutePath() + "/" + file);
    ASSERT_FALSE(engine.AppliedFile().isEmpty()) << file.toStdString();
    QApplication::processEvents();
    for (QWidget* window : Windows()) {
      for (const Text& t : TextsOf(window)) {
        bool large = false;
        const double contrast = TextContrast(window, t, &large);
        const double need = large ? kLargeText : kNormalText;
        EXPECT_GE(contrast, need) << "CONTRAST " << contrast << " " << file.toStdString() << ": "
                                  << window->objectName().toStdString() << " "
                                  << t.what.toStdString();
      }
    }
  }
}

}  // namespace
}  // namespace ostrel
