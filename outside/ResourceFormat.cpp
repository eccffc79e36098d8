/*
 * Expands a printf-style format with arguments whose types are checked at run time. formatResource
 * scans the text, parses each directive itself and hands it to snprintf through appendFormatted
 * only when the next argument has a fitting type. A directive without a fitting argument is copied
 * to the output as written.
 */
#include "outside/ResourceFormat.h"

#include <cstdio>
#include <vector>

namespace zentrel {

namespace {

// One conversion through snprintf, sized to what it produces: a width or a
// precision must never cut a long text (a path) short.
template <class T>
void appendFormatted(std::string& out, const std::string& directive, T value) {
    char small[256];
    // The return value is the full length without the terminator, even when the buffer was too
    // small. So 255 characters fit in small, while 256 need the second pass.
    int needed = std::snprintf(small, sizeof small, directive.c_str(), value);
    if (needed < 0) return;
    if (static_cast<size_t>(needed) < sizeof small) {
        out.append(small, static_cast<size_t>(needed));
        return;
    }
    std::string large(static_cast<size_t>(needed) + 1, '\0');
    std::snprintf(large.data(), large.size(), directive.c_str(), value);
    out.append(large.data(), static_cast<size_t>(needed));
}

}  // namespace

std::string formatResource(std::string_view format, std::span<const FormatArg> args) {
    std::vector<const FormatArg*> list;
    for (const auto& arg : args) list.push_back(&arg);
    std::string out;
    size_t next = 0;
    size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            i += 2;
            continue;
        }
        // %[flags][width][.precision][length]conversion
        size_t j = i + 1;
        while (j < format.size() &&
               std::string_view("-+ 0#").find(format[j]) != std::string_view::npos)
            ++j;
        // At most three digits are taken, which limits width and precision to 999. In "%1234d" the
        // 4 then stands as the conversion, which is unknown, so the text comes out unchanged.
        int digits = 0;
        while (j < format.size() && format[j] >= '0' && format[j] <= '9' && digits < 3)
            ++j, ++digits;
        if (j < format.size() && format[j] == '.') {
            ++j;
            digits = 0;
            while (j < format.size() && format[j] >= '0' && format[j] <= '9' && digits < 3)
                ++j, ++digits;
        }
        while (j < format.size() && (format[j] == 'l' || format[j] == 'h')) ++j;
        // The format ends inside a directive: the rest is copied as it stands.
        if (j >= format.size()) {
            out.append(format.substr(i));
            break;
        }
        char conversion = format[j];
        // For "%05ld" this becomes "%05" and later "%05lld", so 42 gives 00042.
        std::string directive(format.substr(i, j - i));
        // Length modifiers are ours to choose: every integer is passed as long long.
        while (!directive.empty() && (directive.back() == 'l' || directive.back() == 'h'))
            directive.pop_back();
        const FormatArg* arg = next < list.size() ? list[next] : nullptr;
        bool applied = false;
        if (std::string_view("diuxXc").find(conversion) != std::string_view::npos && arg &&
            std::holds_alternative<int64_t>(*arg)) {
            long long value = std::get<int64_t>(*arg);
            if (conversion == 'c') {
                appendFormatted(out, directive + 'c', static_cast<int>(value));
            } else {
                appendFormatted(out, directive + "ll" + conversion, value);
            }
            applied = true;
        } else if (conversion == 's' && arg && std::holds_alternative<std::string>(*arg)) {
            const std::string& text = std::get<std::string>(*arg);
            // Also true for "%ls" and "%hs", whose length modifiers were removed above.
            if (directive == "%") {
                out += text;  // no width: any length
            } else {
                appendFormatted(out, directive + 's', text.c_str());
            }
            applied = true;
        }
        if (applied) {
            ++next;
        } else {
            // The argument is not used up and stays for the next directive: "%s %d" with the
            // single integer 5 gives "%s 5".
            out.append(format.substr(i, j + 1 - i));
        }
        i = j + 1;
    }
    return out;
}

}  // namespace zentrel
