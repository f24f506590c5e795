// Where Help > Help finds the user's guide.
#pragma once

#include <QString>

namespace stonehaven {

// The help file of the program at `program`, named after it
// (stonehaven-editor.html): beside the program (a build tree, a program
// unpacked on Windows) or, for an installed program, in its data folder
// (../share/stonehaven-editor/ from bin/), whichever exists, in that order.
// When neither does, the one beside the program.
QString help_file_path(const QString& program);

}  // namespace stonehaven
