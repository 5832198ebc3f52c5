#pragma once
// What a menu shows of a caption: a single '&' marks the next letter as the item's keyboard
// mnemonic and is not shown; "&&" shows as one '&'.
#include <QString>

namespace ostrel::test {

inline QString ShownCaption(const QString& text) {
  QString shown;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && ++i == text.size()) break;
    shown += text[i];
  }
  return shown;
}

}  // namespace ostrel::test
