#pragma once
// Gives every skinned widget back the palette and font it has of its own (the ones the program
// gave it) whenever a skin's style sheet is replaced or taken back.
//
// With style sheets handing palettes and fonts on to children (see TSkinData), Qt 6.4 takes a
// skin back wrongly: a colour role or font that both the widget and the skin set keeps the
// skin's value after the skin has gone. The title panel kept a refused skin's text colour, and
// every skin chosen after it was judged on that colour. Qt does take back correctly whatever
// the widget carries at the moment of the change, so the engine puts each widget's own palette
// and font back just before it changes the style sheet.
//
// A widget's own palette and font are taken when it is first polished (before a style sheet
// reaches it); after that, a change outside a restyling is the program's, and the colour roles
// it changed (or the font it set) become the widget's own.

#include <QObject>

class QWidget;

namespace ostrel {

class TSkinExclusion;

class OwnLooks : public QObject {
  Q_OBJECT
 public:
  // Widgets kept out of skins (see TSkinExclusion) are left alone: no skin restyles them.
  // Widgets already polished count as they are now, so create it before any style sheet.
  OwnLooks(const TSkinExclusion& exclusion, QObject* parent = nullptr);
  ~OwnLooks() override;

  // While one lives, palette and font changes are the style's, not the program's.
  class Restyling {
   public:
    explicit Restyling(OwnLooks& looks) : looks_(looks) { ++looks_.restyling_; }
    ~Restyling() { --looks_.restyling_; }
    Restyling(const Restyling&) = delete;
    Restyling& operator=(const Restyling&) = delete;

   private:
    OwnLooks& looks_;
  };

  // Every widget but those kept out of skins back to its own palette and font; or `w` alone,
  // whatever it is.
  void PutBack();
  void PutBack(QWidget* w);
  // Takes note of every widget's (or `w`'s) palette and font as a restyling left them.
  void NoteAll();
  void Note(QWidget* w);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Record(QWidget* w);

  const TSkinExclusion& exclusion_;
  int restyling_ = 0;
};

}  // namespace ostrel
