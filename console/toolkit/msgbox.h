// The console's one message box.
//
// MsgBox(text, style, title) shows a modal box and returns once the operator
// has closed it. Styles: 0 OK button only, 64 information icon and OK. With
// no title the box carries the application's title. CRLF in text breaks
// lines. The result is 1 (OK). The application's title is kMsgBoxDefaultTitle.
//
// SetMsgBoxHook replaces the box by a function (tests record the calls so no
// box ever waits for a click); the hook gets the arguments as given, the
// title empty when the caller gave none. An empty hook restores the box.
#pragma once

#include <QString>
#include <functional>

namespace td {

inline constexpr int vbOKOnly = 0;
inline constexpr int vbInformation = 64;

// The application's title, carried by a box whose caller gives no title.
inline constexpr char kMsgBoxDefaultTitle[] = "ZT48调试软件";

using MsgBoxHook = std::function<int(const QString& text, int style, const QString& title)>;

int MsgBox(const QString& text, int style = vbOKOnly, const QString& title = {});
// The previous hook is returned.
MsgBoxHook SetMsgBoxHook(MsgBoxHook hook);

// The title a box shows: title, or the application's title when it is empty.
QString MsgBoxTitle(const QString& title);

}  // namespace td
