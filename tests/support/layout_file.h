#ifndef ZORU_TESTS_SUPPORT_LAYOUT_FILE_H_
#define ZORU_TESTS_SUPPORT_LAYOUT_FILE_H_

#include <memory>
#include <string>

namespace zoru2 {
class Layout;
}  // namespace zoru2

namespace zoru2::test {

// Reads an OASIS (".oas") or GDSII file on 4 threads; null on failure.
std::unique_ptr<Layout> ReadLayoutFile(const std::string& path);

}  // namespace zoru2::test

#endif  // ZORU_TESTS_SUPPORT_LAYOUT_FILE_H_
