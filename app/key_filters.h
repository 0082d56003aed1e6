// Key-down filters of the window's number fields (WSQ properties, Type-8
// width and height). A key is judged by its key code, not by the character
// it would type, so keypad digits count as digits and shifted signs do not.
// Text that arrives another way (a context-menu paste) is not filtered; the
// fields' readers fall back to defaults for what does not read as a number.
#pragma once

#include <QChar>
#include <functional>

class QKeyEvent;
class QLineEdit;

// Home, End, Tab (either way), Delete, Backspace, Left, Right: always let through.
bool IsFieldEditingKey(int key);

// Left, Right, Page Up, Page Down, Home, End: the keys that step through the
// pictures of a folder (the window, the second compare pane, and the view,
// which must not scroll on them as well).
bool IsFolderStepKey(int key);

// Return, Enter and Escape type nothing; they belong to the dialog or window
// around the field (Enter confirms the WSQ properties dialog from any field).
bool IsFieldPassKey(int key);

// Digits only, at most `maxLength` characters unless a selection is replaced.
bool DigitFieldAccepts(const QKeyEvent& event, const QLineEdit& field, int maxLength);

// Digits and one `separator`, at most `maxLength` characters unless a
// selection is replaced. The separator is the period key or the keypad's
// decimal key when it is '.', the comma key when it is ','.
bool DecimalFieldAccepts(const QKeyEvent& event, const QLineEdit& field, int maxLength, QChar separator);

// True for an accepted separator key whose own character is not `separator`
// (a keypad decimal key under another keyboard layout): the caller types the
// separator itself, so the field never holds a foreign one.
bool SeparatorKeyNeedsTranslation(const QKeyEvent& event, QChar separator);

// Runs `keyDown` for every key press that reaches `field`; a false result
// swallows the key. The filter object is owned by the field.
void SetKeyDownFilter(QLineEdit* field, std::function<bool(QKeyEvent*)> keyDown);
