#ifndef ZORU_CORE_VERSION_H_
#define ZORU_CORE_VERSION_H_

#include <string>

namespace zoru2 {

// "major.minor.patch.commit", e.g. "1.0.0.d758aa01".
std::string GetVersion();

}  // namespace zoru2

#endif  // ZORU_CORE_VERSION_H_
