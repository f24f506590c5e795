#include "exchange/po_file.h"

#include <gettext-po.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include "image/output_file.h"
#include "platform/input_file.h"
#include "platform/platform_file.h"

namespace stonehaven {

namespace {

// ---------------------------------------------------------------------------
// Errors from the library.
//
// libgettextpo reports problems through a handler of plain function pointers
// with no user data, so the collector of the call in progress is reached through
// a thread-local pointer. Nothing may unwind through the library's C frames: the
// callbacks catch everything, and they always return. The documented contract
// asks a handler not to return from a fatal error; in this library the reader's
// only fatal error is a failed read of the stream, after which its lexer treats
// the stream as ended, and the writer's are failures to create or write the
// output, after which it finishes without writing more. Returning there is safe,
// and the operation is refused. The handler does not count errors into the
// library's error_message_count, so the reader never ends the process with its
// "found N fatal errors" exit; every error is judged here instead.

struct ErrorSink {
    std::string display_name;  // the file name as the caller gave it
    std::vector<std::string> errors;
    std::vector<std::string> warnings;

    // "name:line:column: text", the position as far as it is known.
    std::string describe(const char* filename, std::size_t lineno, std::size_t column, const char* text) const {
        std::string out;
        if (filename != nullptr) {
            out = display_name;
            if (lineno != static_cast<std::size_t>(-1)) {
                out += ':' + std::to_string(lineno);
                if (column != static_cast<std::size_t>(-1)) out += ':' + std::to_string(column);
            }
            out += ": ";
        }
        std::string message = text != nullptr ? text : "unknown problem";
        while (!message.empty() && message.back() == '\n') message.pop_back();
        for (char& c : message) {
            if (c == '\n') c = ' ';
        }
        return out + message;
    }
    void add(int severity, std::string text) {
        (severity == PO_SEVERITY_WARNING ? warnings : errors).push_back(std::move(text));
    }
};

thread_local ErrorSink* active_sink = nullptr;

void on_xerror(int severity, po_message_t, const char* filename, std::size_t lineno, std::size_t column, int,
               const char* message_text) {
    try {
        if (active_sink != nullptr) {
            active_sink->add(severity, active_sink->describe(filename, lineno, column, message_text));
        }
    } catch (...) {}
}

void on_xerror2(int severity, po_message_t, const char* filename1, std::size_t lineno1, std::size_t column1, int,
                const char* message_text1, po_message_t, const char* filename2, std::size_t lineno2,
                std::size_t column2, int, const char* message_text2) {
    try {
        if (active_sink != nullptr) {
            active_sink->add(severity, active_sink->describe(filename1, lineno1, column1, message_text1) + " (" +
                                           active_sink->describe(filename2, lineno2, column2, message_text2) + ")");
        }
    } catch (...) {}
}

const po_xerror_handler kHandler = {on_xerror, on_xerror2};

// Makes `sink` the collector for the library calls of its lifetime.
class SinkScope {
public:
    explicit SinkScope(ErrorSink& sink) : previous_(active_sink) { active_sink = &sink; }
    ~SinkScope() { active_sink = previous_; }
    SinkScope(const SinkScope&) = delete;
    SinkScope& operator=(const SinkScope&) = delete;

private:
    ErrorSink* previous_;
};

struct PoFileFree {
    void operator()(po_file_t file) const noexcept { po_file_free(file); }
};
using PoFileHandle = std::unique_ptr<struct po_file, PoFileFree>;

struct PoIteratorFree {
    void operator()(po_message_iterator_t iterator) const noexcept { po_message_iterator_free(iterator); }
};
using PoIteratorHandle = std::unique_ptr<struct po_message_iterator, PoIteratorFree>;

std::string errno_text(int error) { return std::strerror(error); }

std::string quoted(const std::string& path) { return '"' + path + '"'; }

// "first (and N more errors)".
std::string first_error(const ErrorSink& sink) {
    std::string text = sink.errors.front();
    if (sink.errors.size() > 1) {
        const std::size_t more = sink.errors.size() - 1;
        text += " (and " + std::to_string(more) + (more == 1 ? " more error)" : " more errors)");
    }
    return text;
}

// ---------------------------------------------------------------------------
// Writing.

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

// What the library cannot carry (C strings) or would turn into another header.
std::string check_catalog(const PoCatalog& catalog) {
    for (const auto& [name, value] : catalog.header_fields) {
        if (name.empty() || name.find_first_of(":\n") != std::string::npos || has_nul(name)) {
            return "header field name " + quoted(name) + " is not a single word before \":\"";
        }
        if (value.find('\n') != std::string::npos || has_nul(value)) {
            return "header field " + name + " has a line break or NUL byte in its value";
        }
    }
    for (std::size_t i = 0; i < catalog.messages.size(); ++i) {
        const PoMessage& m = catalog.messages[i];
        const std::string which = "message " + std::to_string(i + 1);
        if (has_nul(m.context) || has_nul(m.msgid) || has_nul(m.msgstr) || has_nul(m.extracted_comment)) {
            return which + " holds a NUL byte";
        }
        for (const std::string& reference : m.references) {
            if (reference.empty() || reference.find_first_of(" \t\n") != std::string::npos || has_nul(reference)) {
                return which + " has a reference that is not one word: " + quoted(reference);
            }
        }
        if (m.context.empty() && m.msgid.empty()) {
            return which + " has an empty msgid and no context, which would make it a header";
        }
    }
    return {};
}

std::string header_text(const PoCatalog& catalog) {
    std::string text;
    for (const auto& [name, value] : catalog.header_fields) text += name + ": " + value + "\n";
    return text;
}

// The catalog in the library's memory form.
PoFileHandle build_po_file(const PoCatalog& catalog) {
    PoFileHandle file(po_file_create());
    PoIteratorHandle iterator(po_message_iterator(file.get(), nullptr));
    if (!catalog.header_fields.empty()) {
        po_message_t header = po_message_create();
        po_message_set_msgid(header, "");
        po_message_set_msgstr(header, header_text(catalog).c_str());
        po_message_insert(iterator.get(), header);
    }
    for (const PoMessage& m : catalog.messages) {
        po_message_t message = po_message_create();
        if (!m.context.empty()) po_message_set_msgctxt(message, m.context.c_str());
        po_message_set_msgid(message, m.msgid.c_str());
        po_message_set_msgstr(message, m.msgstr.c_str());
        if (!m.extracted_comment.empty()) {
            po_message_set_extracted_comments(message, (m.extracted_comment + "\n").c_str());
        }
        for (const std::string& reference : m.references) {
            po_message_add_filepos(message, reference.c_str(), static_cast<std::size_t>(-1));
        }
        po_message_set_fuzzy(message, m.fuzzy ? 1 : 0);
        po_message_set_obsolete(message, m.obsolete ? 1 : 0);
        po_message_insert(iterator.get(), message);
    }
    return file;
}

// Writes the catalog into the existing file `path` through the library.
PoWriteResult write_catalog_to(const std::string& path, const std::string& display_name, const PoCatalog& catalog) {
    PoWriteResult result;
    const std::string problem = check_catalog(catalog);
    if (!problem.empty()) {
        result.ok = false;
        result.error = "cannot write " + quoted(display_name) + ": " + problem;
        return result;
    }
    ErrorSink sink{display_name, {}, {}};
    {
        SinkScope scope(sink);
        const PoFileHandle file = build_po_file(catalog);
        po_file_write(file.get(), path.c_str(), &kHandler);
    }
    if (!sink.errors.empty()) {
        result.ok = false;
        result.error = "cannot write " + quoted(display_name) + ": " + first_error(sink);
    }
    return result;
}

// A new, empty file in the temporary folder that only its owner may read, for
// what the library reads or writes by name. Its name, or "" with errno set.
std::string private_temp_file() {
    std::error_code ec;
    std::string name = platform::path_name(std::filesystem::temp_directory_path(ec) / "stonehaven-po.XXXXXX");
    const int fd = platform::make_temp_file(name);
    if (fd < 0) return {};
    platform::close_file(fd);
    return name;
}

// ---------------------------------------------------------------------------
// Reading.

struct FileContent {
    bool ok = true;
    std::string bytes;
    std::string error;
};

// The whole file (or standard input for "-"), within the size limit; a FIFO
// or a device is refused, not waited on.
FileContent read_content(const std::string& path) {
    platform::InputFileRead read = platform::read_input_file(path, "the translation file", kPoFileSizeLimit);
    if (!read.ok) return {false, {}, std::move(read.message)};
    return {true, std::move(read.bytes), {}};
}

std::size_t line_of(const std::string& bytes, std::size_t offset) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < offset; ++i) line += bytes[i] == '\n';
    return line;
}

// The line where each entry of the file starts (its msgctxt, or else its msgid
// keyword, obsolete entries included), in file order. Only a guide to report
// positions: the library has read the file, and when the counts disagree the
// lines stay unknown.
std::vector<std::size_t> entry_lines(const std::string& bytes) {
    std::vector<std::size_t> lines;
    std::size_t context_line = 0;
    std::size_t number = 0;
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        ++number;
        std::string_view line(bytes.data() + start, end - start);
        if (line.substr(0, 2) == "#~") line.remove_prefix(2);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        auto keyword = [&](std::string_view word) {
            return line.substr(0, word.size()) == word && line.size() > word.size() &&
                   (line[word.size()] == ' ' || line[word.size()] == '\t' || line[word.size()] == '"');
        };
        if (keyword("msgctxt")) {
            context_line = number;
        } else if (keyword("msgid")) {
            lines.push_back(context_line != 0 ? context_line : number);
            context_line = 0;
        }
        start = end + 1;
    }
    return lines;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The charset the header's Content-Type names, "" for none.
std::string header_charset(const char* header) {
    char* field = po_header_field(header, "Content-Type");
    if (field == nullptr) return {};
    const std::string content_type = field;
    std::free(field);
    const std::size_t at = lower(content_type).find("charset=");
    if (at == std::string::npos) return {};
    std::size_t end = at + 8;
    while (end < content_type.size() && content_type[end] != ';' && content_type[end] != ' ' &&
           content_type[end] != '\t') {
        ++end;
    }
    return content_type.substr(at + 8, end - at - 8);
}

std::vector<std::pair<std::string, std::string>> header_fields(const std::string& header) {
    std::vector<std::pair<std::string, std::string>> fields;
    for (std::size_t start = 0; start < header.size();) {
        std::size_t end = header.find('\n', start);
        if (end == std::string::npos) end = header.size();
        const std::string line = header.substr(start, end - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos && colon > 0) {
            std::size_t value = colon + 1;
            if (value < line.size() && line[value] == ' ') ++value;
            fields.emplace_back(line.substr(0, colon), line.substr(value));
        }
        start = end + 1;
    }
    return fields;
}

// The catalog's text: the library writes it to a private temporary file, which
// is read back and removed. Errors name the file as `display_name`.
PoFormatResult format_catalog(const PoCatalog& catalog, const std::string& display_name) {
    PoFormatResult result;
    const std::string name = private_temp_file();
    if (name.empty()) {
        result.ok = false;
        result.error = "cannot create a temporary file: " + errno_text(errno);
        return result;
    }
    const PoWriteResult written = write_catalog_to(name, display_name, catalog);
    if (!written.ok) {
        result.ok = false;
        result.error = written.error;
    } else {
        FileContent content = read_content(name);
        if (!content.ok) {
            result.ok = false;
            result.error = content.error;
        } else {
            result.text = std::move(content.bytes);
        }
    }
    platform::remove_file(name);
    return result;
}

std::string comment_text(const char* comments) {
    std::string text = comments != nullptr ? comments : "";
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace

PoFormatResult format_po(const PoCatalog& catalog) { return format_catalog(catalog, "(catalog)"); }

PoWriteResult write_po_file(const std::string& path, const PoCatalog& catalog) {
    const PoFormatResult formatted = format_catalog(catalog, path);
    if (!formatted.ok) return {false, formatted.error};
    const std::string& text = formatted.text;
    const SaveResult saved =
        save_file_replacing(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    return {saved.ok, saved.error};
}

PoReadResult read_po_file(const std::string& path) {
    PoReadResult result;
    const std::string name = path == "-" ? "standard input" : path;
    auto fail = [&](std::string error) {
        result.ok = false;
        result.error = std::move(error);
        result.catalog = {};
        return result;
    };

    // The library reads strings as C strings and would cut them at a NUL byte
    // without a word, so the file is looked at first.
    FileContent content = read_content(path);
    if (!content.ok) return fail(content.error);
    const std::size_t nul = content.bytes.find('\0');
    if (nul != std::string::npos) {
        return fail(name + ":" + std::to_string(line_of(content.bytes, nul)) +
                    ": a NUL byte; this is not a PO text file");
    }

    // Standard input has been taken already: the library reads a copy of it.
    std::string read_from = path;
    if (path == "-") {
        read_from = private_temp_file();
        if (read_from.empty()) return fail("cannot keep a copy of standard input: " + errno_text(errno));
        const SaveResult copied = save_file_replacing(
            read_from, {reinterpret_cast<const std::uint8_t*>(content.bytes.data()), content.bytes.size()});
        if (!copied.ok) {
            platform::remove_file(read_from);
            return fail("cannot keep a copy of standard input: " + copied.error);
        }
    }

    ErrorSink sink{name, {}, {}};
    PoFileHandle file;
    {
        SinkScope scope(sink);
        file.reset(po_file_read(read_from.c_str(), &kHandler));
    }
    const int open_errno = errno;
    if (path == "-") platform::remove_file(read_from);
    result.warnings = sink.warnings;
    if (file == nullptr) return fail("cannot open " + quoted(name) + ": " + errno_text(open_errno));
    if (!sink.errors.empty()) return fail(first_error(sink));

    const char* const* domains = po_file_domains(file.get());
    if (domains != nullptr && domains[0] != nullptr && domains[1] != nullptr) {
        return fail(name + ": the file holds several domains; a translation has only one");
    }

    std::vector<std::size_t> lines = entry_lines(content.bytes);
    {
        std::size_t count = 0;
        const PoIteratorHandle counter(po_message_iterator(file.get(), nullptr));
        while (po_next_message(counter.get()) != nullptr) ++count;
        if (lines.size() != count) lines.clear();
    }
    const PoIteratorHandle iterator(po_message_iterator(file.get(), nullptr));
    std::vector<PoMessage> messages;
    bool header_seen = false;
    std::size_t index = 0;
    for (po_message_t m = po_next_message(iterator.get()); m != nullptr; m = po_next_message(iterator.get()), ++index) {
        const std::size_t line = index < lines.size() ? lines[index] : 0;
        const std::string where = name + (line != 0 ? ":" + std::to_string(line) : "") + ": ";
        const char* context = po_message_msgctxt(m);
        const std::string msgid = po_message_msgid(m);
        if (index == 0) {
            if (context != nullptr || !msgid.empty() || po_message_is_obsolete(m)) {
                return fail(where +
                            "the file does not start with a header entry declaring "
                            "\"Content-Type: text/plain; charset=UTF-8\"");
            }
            const std::string header = po_message_msgstr(m);
            const std::string charset = header_charset(header.c_str());
            if (charset.empty()) {
                return fail(where +
                            "the header names no charset; the file must be UTF-8 "
                            "(\"Content-Type: text/plain; charset=UTF-8\")");
            }
            const std::string canonical = lower(charset);
            if (canonical != "utf-8" && canonical != "utf8") {
                return fail(where + "the file is in charset " + charset + "; it must be UTF-8");
            }
            result.catalog.header_fields = header_fields(header);
            header_seen = true;
            continue;
        }
        if (po_message_msgid_plural(m) != nullptr) {
            return fail(where + "a message with plural forms; game text has none");
        }
        PoMessage message;
        message.context = context != nullptr ? context : "";
        message.msgid = msgid;
        message.msgstr = po_message_msgstr(m);
        if (message.context.size() > kPoStringLimit || message.msgid.size() > kPoStringLimit ||
            message.msgstr.size() > kPoStringLimit) {
            return fail(where + "a string longer than " + std::to_string(kPoStringLimit) +
                        " bytes; no text of the game is that long");
        }
        message.extracted_comment = comment_text(po_message_extracted_comments(m));
        for (int i = 0;; ++i) {
            const po_filepos_t pos = po_message_filepos(m, i);
            if (pos == nullptr) break;
            std::string reference = po_filepos_file(pos);
            const std::size_t start_line = po_filepos_start_line(pos);
            if (start_line != static_cast<std::size_t>(-1)) reference += ':' + std::to_string(start_line);
            message.references.push_back(std::move(reference));
        }
        message.fuzzy = po_message_is_fuzzy(m) != 0;
        message.obsolete = po_message_is_obsolete(m) != 0;
        message.line = line;
        messages.push_back(std::move(message));
    }
    if (!header_seen) {
        return fail(name +
                    ": the file has no header entry declaring "
                    "\"Content-Type: text/plain; charset=UTF-8\"");
    }
    result.catalog.messages = std::move(messages);
    return result;
}

bool takes_part(const PoMessage& message) { return !message.msgstr.empty() && !message.fuzzy && !message.obsolete; }

std::vector<const PoMessage*> messages_taking_part(const PoCatalog& catalog) {
    std::vector<const PoMessage*> taking_part;
    for (const PoMessage& message : catalog.messages) {
        if (takes_part(message)) taking_part.push_back(&message);
    }
    return taking_part;
}

}  // namespace stonehaven
