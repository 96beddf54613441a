#include "platform/net/address_text.h"

#include <arpa/inet.h>

#include <cstring>
#include <string>

BOOL IsNumericAddress(LPCTSTR text) {
    if (!text) return FALSE;
    std::string address = text;
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']')
        address = address.substr(1, address.size() - 2);
    // The strict forms only: "127.1" or "0x7f.0.0.1" would be read as
    // addresses by the older parsers, but nobody means them so.
    unsigned char bytes[16];
    if (inet_pton(AF_INET6, address.c_str(), bytes) == 1) return TRUE;
    // Brackets belong to IPv6 literals.
    return address.size() == std::strlen(text) && inet_pton(AF_INET, address.c_str(), bytes) == 1 ? TRUE : FALSE;
}
