// The program's frame for dialogs built on a plain QDialog (e-mail, cancellation, correction
// letter, voiding, event history, validator): no system frame, a dark blue title bar with
// the window title and a close image that rejects the dialog, a one-pixel border. The bar
// drags the window, and the dialog is kept inside the screen's free area whenever it is
// shown (its bottom edge and buttons are never cut).
#pragma once

class QDialog;
class QVBoxLayout;
class QWidget;

namespace Moldura {
// Frames aDialogo (which must not have a layout yet) and returns the layout for its own
// contents, below the title bar.
QVBoxLayout *doMolduraDialogo(QDialog *aDialogo);
// Moves and, when needed, shrinks a window into the free area of its screen.
void doCabeNaTela(QWidget *aJanela);
} // namespace Moldura
