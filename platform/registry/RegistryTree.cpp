/*
 * Turns the text of one hive into a tree of keys and back again. Parsing walks the text line by
 * line: a key line selects a node, creating it if needed, and the value lines after it fill that
 * node until the next key line. Writing emits the signature, the hive's own values, then the keys
 * below it depth first. The value writers and readers mirror each other, so a change to one form
 * needs the matching change on the other side. Lookups, in the tree and among a node's values, go
 * through folded names, while the spelling first given is kept for output.
 */
#include "registry/RegistryTree.h"

#include <algorithm>
#include <cstdio>

namespace zentrel {

namespace {

constexpr std::string_view FileSignature = "REGEDIT4";

// Folds A to Z only, whatever the locale; other bytes, such as those of UTF-8 sequences, pass
// unchanged.
char foldChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (foldChar(a[i]) != foldChar(b[i])) return false;
    }
    return true;
}

// Escapes exactly the five characters that readQuoted decodes. Line feeds must not appear raw,
// because fromText cuts its input at each one before it looks at quotes.
void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    out += '"';
}

// A text value is written quoted when that form carries it exactly; anything
// else (embedded zeros, other control bytes, no terminator) goes out as bytes.
bool quotable(const RegValue& value) {
    // The final zero is the terminator and is left out of the quoted form, so data holding just
    // that one byte is written as "".
    if (value.type != RegType::Sz || value.data.empty() || value.data.back() != 0) return false;
    for (size_t i = 0; i + 1 < value.data.size(); ++i) {
        uint8_t c = value.data[i];
        // Tab, line feed and carriage return pass because appendQuoted has escapes for them. An
        // earlier zero byte fails here and sends the value to the hex form.
        if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') return false;
    }
    return true;
}

// Picks the most readable form that fits the data. A Dword that is not four bytes long falls
// through to the typed hex form, which keeps both its type number and its odd length.
void appendValue(std::string& out, std::string_view name, const RegValue& value) {
    if (name.empty()) {
        out += '@';
    } else {
        appendQuoted(out, name);
    }
    out += '=';
    // The longest results, "dword:" with eight digits and "hex(ffffffff):", are 14 characters, so
    // 16 bytes hold either with its terminator.
    char buf[16];
    if (value.type == RegType::Dword && value.data.size() == 4) {
        std::snprintf(buf, sizeof buf, "dword:%08x", *value.asDword());
        out += buf;
    } else if (quotable(value)) {
        auto begin = reinterpret_cast<const char*>(value.data.data());
        appendQuoted(out, std::string_view(begin, value.data.size() - 1));
    } else {
        if (value.type == RegType::Binary) {
            out += "hex:";
        } else {
            std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(value.type));
            out += buf;
        }
        for (size_t i = 0; i < value.data.size(); ++i) {
            std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", value.data[i]);
            out += buf;
        }
    }
    out += '\n';
}

// Writes the keys below `top` (whose own path is `path`), depth first, with one path buffer
// and no recursion. A key without values that has subkeys is not written: reading any of its
// subkeys' lines creates it again. Every written line then stands for a line of input (a
// value or an empty key), so a deep chain does not turn into the square of its length.
void appendKeys(std::string& out, const RegistryTree::Node& top, std::string path) {
    using Iterator = std::map<std::string, std::unique_ptr<RegistryTree::Node>>::const_iterator;
    // One entry per open key: the subkeys still to visit, and the length of that key's own path in
    // the shared buffer.
    struct Level {
        Iterator next;
        Iterator end;
        size_t pathLength;
    };
    std::vector<Level> stack;
    stack.push_back({top.subkeys.begin(), top.subkeys.end(), path.size()});
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.end) {
            stack.pop_back();
            continue;
        }
        const RegistryTree::Node& node = *level.next->second;
        // Must advance before the push_back below, which may reallocate the stack and leave
        // `level` dangling. `node` belongs to the tree and is not affected.
        ++level.next;
        // Cuts off whatever an earlier sibling and its subkeys appended. With the path "H" (length
        // 1), after visiting "H\a\b" the buffer returns to "H" before "\c" is added.
        path.resize(level.pathLength);
        path += '\\';
        path += node.name;
        // A key with neither values nor subkeys still gets its line, since nothing else in the
        // text would recreate it.
        if (!node.values.empty() || node.subkeys.empty()) {
            out += '[';
            out += path;
            out += "]\n";
            for (const auto& [name, value] : node.values) appendValue(out, name, value);
            out += '\n';
        }
        if (!node.subkeys.empty()) {
            stack.push_back({node.subkeys.begin(), node.subkeys.end(), path.size()});
        }
    }
}

// Reads a quoted text starting at pos (which holds the opening quote); leaves
// pos after the closing quote.
bool readQuoted(std::string_view line, size_t& pos, std::string& text) {
    text.clear();
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c == '\\') {
            // A backslash at the end of the line, an unknown escape or a missing closing quote
            // makes the text unreadable; nothing is guessed.
            if (++pos >= line.size()) return false;
            switch (line[pos]) {
                case '\\':
                    text += '\\';
                    break;
                case '"':
                    text += '"';
                    break;
                case 'n':
                    text += '\n';
                    break;
                case 'r':
                    text += '\r';
                    break;
                case 't':
                    text += '\t';
                    break;
                default:
                    return false;
            }
        } else {
            text += c;
        }
    }
    return false;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Accepts two-digit bytes separated by single commas, with no spaces. Empty text is a valid value
// of no bytes, but "01," fails because a comma must be followed by another byte.
bool readHexBytes(std::string_view text, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (text.empty()) return true;
    size_t pos = 0;
    while (true) {
        if (pos + 2 > text.size()) return false;
        int hi = hexDigit(text[pos]), lo = hexDigit(text[pos + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
        pos += 2;
        if (pos == text.size()) return true;
        if (text[pos] != ',') return false;
        ++pos;
    }
}

// The data must match one form to its last character. On failure `value` may already be partly
// changed, so the caller must discard it.
bool readValueData(std::string_view data, RegValue& value) {
    if (!data.empty() && data.front() == '"') {
        size_t pos = 0;
        std::string text;
        // readQuoted stops after the closing quote, so anything left behind it makes the line
        // invalid.
        if (!readQuoted(data, pos, text) || pos != data.size()) return false;
        value = RegValue::text(text);
        return true;
    }
    if (data.starts_with("dword:")) {
        std::string_view digits = data.substr(6);
        // Exactly eight digits are required, so the sum below cannot overflow 32 bits: "00000140"
        // gives 320.
        if (digits.size() != 8) return false;
        uint32_t n = 0;
        for (char c : digits) {
            int d = hexDigit(c);
            if (d < 0) return false;
            n = n * 16 + static_cast<uint32_t>(d);
        }
        value = RegValue::dword(n);
        return true;
    }
    if (data.starts_with("hex:")) {
        value.type = RegType::Binary;
        return readHexBytes(data.substr(4), value.data);
    }
    if (data.starts_with("hex(")) {
        size_t close = data.find("):");
        // "hex():" has its closing bracket at index 4, which means no type digits.
        if (close == std::string_view::npos || close == 4) return false;
        uint32_t type = 0;
        for (char c : data.substr(4, close - 4)) {
            int d = hexDigit(c);
            // The limit is tested before multiplying: 0x0fffffff can still take one more digit and
            // reach 0xffffffff, while anything larger would overflow.
            if (d < 0 || type > 0x0fffffff) return false;
            type = type * 16 + static_cast<uint32_t>(d);
        }
        value.type = static_cast<RegType>(type);
        return readHexBytes(data.substr(close + 2), value.data);
    }
    return false;
}

}  // namespace

// The pointer refers into the `values` vector, so adding or erasing a value of this node can
// invalidate it.
const RegValue* RegistryTree::Node::findValue(std::string_view valueName) const {
    auto it = valueIndex.find(fold(valueName));
    return it == valueIndex.end() ? nullptr : &values[it->second].second;
}

// Setting an existing name replaces only the data; its position and first spelling stay. For a new
// name, the index entry takes values.size(), the slot that emplace_back fills next.
void RegistryTree::Node::setValue(std::string_view valueName, RegValue value) {
    auto [it, added] = valueIndex.try_emplace(fold(valueName), values.size());
    if (added) {
        values.emplace_back(std::string(valueName), std::move(value));
    } else {
        values[it->second].second = std::move(value);
    }
}

bool RegistryTree::Node::eraseValue(std::string_view valueName) {
    auto it = valueIndex.find(fold(valueName));
    if (it == valueIndex.end()) return false;
    size_t position = it->second;
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(position));
    valueIndex.erase(it);
    // Erasing from the vector moves later values down by one, so their indexes must follow. With
    // A, B, C at 0, 1, 2, erasing B turns C's index from 2 into 1. The cost grows with the number
    // of values in the node.
    for (auto& [name, index] : valueIndex) {
        if (index > position) --index;
    }
    return true;
}

RegistryTree::RegistryTree() : m_root(std::make_unique<Node>()) {}

// Leading, trailing and doubled backslashes give no component, so "\A\\B" yields A and B.
std::vector<std::string> RegistryTree::splitPath(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Walks the path by the same rules as splitPath but allocates nothing; the two must agree, or the
// depth check in fromText would measure something other than what create builds.
size_t RegistryTree::depthOf(std::string_view path) {
    size_t depth = 0;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) ++depth;
        start = end + 1;
    }
    return depth;
}

std::string RegistryTree::fold(std::string_view name) {
    std::string folded(name);
    for (char& c : folded) c = foldChar(c);
    return folded;
}

const RegistryTree::Node* RegistryTree::find(std::string_view path) const {
    const Node* node = m_root.get();
    for (const auto& part : splitPath(path)) {
        auto it = node->subkeys.find(fold(part));
        if (it == node->subkeys.end()) return nullptr;
        node = it->second.get();
    }
    return node;
}

RegistryTree::Node* RegistryTree::find(std::string_view path) {
    // Dropping const is sound because the nodes are created non-const and owned by m_root.
    return const_cast<Node*>(std::as_const(*this).find(path));
}

// An existing key is returned with its spelling unchanged, and an empty path returns the root.
// MaxKeyDepth is not checked here; fromText compares depthOf with it before calling.
RegistryTree::Node& RegistryTree::create(std::string_view path) {
    Node* node = m_root.get();
    for (const auto& part : splitPath(path)) {
        // operator[] leaves a null pointer for a missing key, which is filled at once because
        // other code dereferences subkeys without a test.
        auto& slot = node->subkeys[fold(part)];
        if (!slot) {
            slot = std::make_unique<Node>();
            slot->name = part;
        }
        node = slot.get();
    }
    return *node;
}

bool RegistryTree::remove(std::string_view path) {
    auto parts = splitPath(path);
    if (parts.empty()) return false;
    std::string leaf = fold(parts.back());
    parts.pop_back();
    Node* parent = m_root.get();
    for (const auto& part : parts) {
        auto it = parent->subkeys.find(fold(part));
        if (it == parent->subkeys.end()) return false;
        parent = it->second.get();
    }
    // Erasing the entry frees the whole subtree, so pointers to nodes inside it become invalid.
    return parent->subkeys.erase(leaf) > 0;
}

std::string RegistryTree::toText(std::string_view hiveName) const {
    std::string out(FileSignature);
    out += "\n\n";
    // The root is written here because appendKeys covers only what lies below it. Without values
    // it gets no line, as fromText starts with a root anyway.
    if (!m_root->values.empty()) {
        out += '[';
        out += hiveName;
        out += "]\n";
        for (const auto& [name, value] : m_root->values) appendValue(out, name, value);
        out += '\n';
    }
    appendKeys(out, *m_root, std::string(hiveName));
    return out;
}

std::optional<RegistryTree> RegistryTree::fromText(std::string_view text, std::string_view hiveName,
                                                   std::string& problem) {
    RegistryTree tree;
    Node* current = nullptr;
    bool signatureSeen = false;
    int lineNumber = 0;
    size_t pos = 0;
    auto fail = [&](const std::string& what) {
        problem = "line " + std::to_string(lineNumber) + ": " + what;
        return std::nullopt;
    };
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        // Counted before blank and comment lines are skipped, so reported numbers match the file
        // as an editor shows it.
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == ';') continue;
        if (!signatureSeen) {
            // Blank lines and lines starting with ';' may come before the signature, but the
            // signature itself must match exactly, including case.
            if (line != FileSignature) return fail("the file does not begin with REGEDIT4");
            signatureSeen = true;
            continue;
        }
        if (line.front() == '[') {
            // A lone "[" fails here as well, so the line has at least two characters when 2 is
            // subtracted below.
            if (line.back() != ']') return fail("a key line does not end with ]");
            std::string_view path = line.substr(1, line.size() - 2);
            // The character after the hive name must be a backslash or the end, otherwise a longer
            // name that merely starts with the hive's would be accepted.
            if (!equalsFolded(path.substr(0, hiveName.size()), hiveName) ||
                (path.size() > hiveName.size() && path[hiveName.size()] != '\\')) {
                return fail("a key outside " + std::string(hiveName));
            }
            const std::string_view keyPath = path.substr(hiveName.size());
            if (depthOf(keyPath) > MaxKeyDepth) {
                return fail("keys nested deeper than " + std::to_string(MaxKeyDepth) + " levels");
            }
            // A key that appears twice continues the same node, and a value repeated in it takes
            // the later data. The pointer stays good while other keys are added, since each node
            // is held by its own unique_ptr.
            current = &tree.create(keyPath);
            continue;
        }
        if (!current) return fail("a value before the first key");
        std::string name;
        size_t at = 0;
        if (line.front() == '@') {
            // '@' leaves the name empty, which stands for the key's unnamed value. A quoted empty
            // name is refused, so that value has a single spelling.
            at = 1;
        } else if (line.front() != '"' || !readQuoted(line, at, name) || name.empty()) {
            return fail("a line that is neither a key nor a value");
        }
        if (at >= line.size() || line[at] != '=') return fail("a value without =");
        RegValue value;
        if (!readValueData(line.substr(at + 1), value)) return fail("unreadable value data");
        current->setValue(name, std::move(value));
    }
    if (!signatureSeen) {
        lineNumber = 1;
        return fail("the file does not begin with REGEDIT4");
    }
    return tree;
}

}  // namespace zentrel
