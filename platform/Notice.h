#pragma once
// Notices to the user that never wait for an answer: a small window above the program with
// the text and a Close button, while the meters and every timer run on. An unattended desk
// must never stop at a message box, so this is the program's one way to tell the user
// something nobody asked for (a settings store that cannot be written, an error no caller
// could take).
//
// Every notice belongs to a topic. A notice for a topic whose window is still open replaces
// that window's text and leaves it where it is, so an error that repeats cannot pile up
// windows. Each notice is also written to standard error, for the journal of a desk that
// nobody watches.

#include <QString>

#include <functional>

class QWidget;

namespace ostrel {

void ShowNotice(const QString& topic, const QString& caption, const QString& text);
// The same with a button of its own beside Close: `action` runs when it is pressed, and
// the notice closes.
void ShowNotice(const QString& topic, const QString& caption, const QString& text,
                const QString& actionText, std::function<void()> action);

// The open notice window of a topic, or null (for tests and for raising it).
QWidget* NoticeWindow(const QString& topic);

}  // namespace ostrel
