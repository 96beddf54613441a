// The dialog framework as the programs use it: include this one header.
#pragma once

#include "platform/core/cstring.h"
#include "platform/core/message_box.h"
#include "platform/core/ptr_list.h"
#include "platform/core/string_table.h"
#include "platform/core/win_types.h"
#include "platform/core/wnd.h"
#include "platform/ui/afx_message_box.h"
#include "platform/ui/app.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/gdi.h"
#include "platform/ui/menu.h"
#include "platform/ui/message_map.h"
#include "platform/ui/resources.h"
#include "platform/ui/styles.h"
