// The main dialog class of the program under test.
#pragma once

#include "client/zavterm_app.h"

using MainDialog = CZavtermDlg;
