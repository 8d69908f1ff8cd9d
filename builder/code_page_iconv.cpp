// The conversions of code_page.h with glibc's iconv, and upper case from the C.UTF-8 locale.
#include <errno.h>
#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <map>
#include <utility>

#include "builder/code_page.h"
#include "builder/errors.h"

namespace {

// The descriptors of one thread, one for each direction and code page, opened on first use and
// closed when the thread ends: a descriptor keeps the state of a conversion, so threads share none.
class Converters {
 public:
  ~Converters() {
    for (auto& open : open_) iconv_close(open.second);
  }

  iconv_t get(uint32_t codePage, bool toCodePage) {
    auto found = open_.find({codePage, toCodePage});
    if (found != open_.end()) return found->second;
    std::string name = "CP" + std::to_string(codePage);
    iconv_t descriptor = toCodePage ? iconv_open(name.c_str(), "UTF-8") : iconv_open("UTF-8", name.c_str());
    if (descriptor == (iconv_t)-1)
      throw CommandError("this system cannot convert text to code page " + std::to_string(codePage) +
                         " (iconv has no " + name + ")");
    open_[{codePage, toCodePage}] = descriptor;
    return descriptor;
  }

 private:
  std::map<std::pair<uint32_t, bool>, iconv_t> open_;
};

iconv_t converter(uint32_t codePage, bool toCodePage) {
  thread_local Converters converters;
  return converters.get(codePage, toCodePage);
}

bool convert(iconv_t descriptor, const std::string& text, std::string* converted) {
  if (isPlainAscii(text)) {
    *converted = text;
    return true;
  }
  iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
  std::string out(text.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* next = &out[0];
  size_t outLeft = out.size();
  if (iconv(descriptor, &in, &inLeft, &next, &outLeft) == (size_t)-1) return false;
  if (iconv(descriptor, nullptr, nullptr, &next, &outLeft) == (size_t)-1) return false;
  out.resize(out.size() - outLeft);
  *converted = std::move(out);
  return true;
}

}  // namespace

bool utf8ToCodePage(const std::string& utf8, uint32_t codePage, std::string* converted) {
  return isValidUtf8(utf8) && convert(converter(codePage, true), utf8, converted);
}

bool codePageToUtf8(const std::string& text, uint32_t codePage, std::string* converted) {
  return convert(converter(codePage, false), text, converted);
}

uint32_t upperCaseOf(uint32_t codePoint) {
  static locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
  if (unicode) return (uint32_t)towupper_l((wint_t)codePoint, unicode);
  return codePoint >= 'a' && codePoint <= 'z' ? codePoint - 'a' + 'A' : codePoint;
}
