// How the programs look and speak, whatever the desktop around them.
//
// The dialogs keep the classic look they were designed in: Qt's built-in
// "Windows" style (group-box captions on the frame line, sunken edit borders,
// raised buttons) unless the user chose a style himself, with message-box
// buttons centred. The dialog font ("宋体" or its stand-in) is the
// application's font. Texts that come from Qt itself (an edit's context menu,
// for one) are in Simplified Chinese, as every other text, whatever the locale.
#pragma once

namespace platform {

// True when the user chose a Qt style: "-style" / "--style" (with its value
// or "=value") among the arguments, or a non-empty QT_STYLE_OVERRIDE. Look at
// the arguments before the Qt application takes them.
bool UserChoseStyle(int argc, char** argv);

// Applies the look above to the running Qt application; a user-chosen style is
// kept (only the centred message-box buttons are added to it).
void ApplyProgramLook(bool userChoseStyle);

// Loads Qt's own Simplified Chinese texts into the application (once); false
// when they are not installed, and Qt's English texts stay.
bool LoadQtChineseTexts();

}  // namespace platform
