// File dialogs without a display: nobody can choose a file, so each is cancelled.
#include "platform/core/message_box.h"
#include "platform/ui/file_dialog.h"

std::intptr_t CFileDialog::DoModal() { return IDCANCEL; }
