// QueryDosDeviceA for serial port names: whether the device that "COMn"
// stands for is there right now, without opening it.
//
// "COMn" resolves as CreateFileA resolves it (comm.h): the entry "comn" of
// the devices folder, else /dev/ttyS(n-1). The device is there when that path,
// with every symbolic link followed, is a character device. The answer is the
// device's own path (links resolved), followed by two zero characters, as the
// original's list form has it; the result is the number of characters stored.
// 0 with ERROR_FILE_NOT_FOUND when the device is not there (or the name is no
// port name), with ERROR_INSUFFICIENT_BUFFER when the buffer is too small.
// Only a look at the file system: cheap enough to ask once a second.
#pragma once

#include "platform/core/win_types.h"

DWORD QueryDosDeviceA(LPCSTR deviceName, LPSTR targetPath, DWORD maxChars);
