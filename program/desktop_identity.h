#pragma once
/// @file
/// How each program names itself to the desktop: the title of its boxes, the desktop entry that
/// task bars match its windows with, and its window icon.

#include <QIcon>
#include <QString>

namespace program {

struct ProgramIdentity {
    const char* title;        ///< caption of the program's plain message and error boxes
    const char* desktopName;  ///< its desktop entry's name without ".desktop", and its icon's
};

inline constexpr ProgramIdentity kPlotwick{"Plotwick", "plotwick"};
inline constexpr ProgramIdentity kDialwick{"Dialwick", "dialwick"};

/// The icon of that name from the desktop's icon theme; where the theme has none (the program
/// run from its build folder, or installed where the theme does not look), the one built into
/// the program.
QIcon ProgramIcon(const QString& desktopName);

/// Sets the application's desktop file name and the window icon of all its windows.
void SetDesktopIdentity(const ProgramIdentity& identity);

}  // namespace program
