// The main dialog class of the program under test.
#pragma once

#include "server/zavhost_app.h"

using MainDialog = CZavhostDlg;
