/*
 * Converts a selection to one line of text and back. SelectionText writes IDs, names and excludes
 * in that order, with Entry quoting what would otherwise be read differently; ParseSelectionText
 * walks the line once with a single index, sorting each entry into one of the same three lists.
 * The two must change together, since a form that Entry leaves bare has to come back from the
 * parser as the same name.
 */
#include "zarnith-host/viewer/selection_text.h"

#include <algorithm>

#include "zarnith-host/viewer/viewer_requests.h"

namespace zarnith_host::viewer {
namespace {

bool AllDigits(const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t';
}

// A name as an entry: bare where it reads back as itself and holds no space, else in quotes.
std::string Entry(const std::string& name) {
    // Bare, the name 12 would come back as an ID, -a as an exclude of a, and a,b as two entries;
    // an empty name would be refused.
    const bool bare = !name.empty() && !AllDigits(name) && name.front() != '-' &&
                      name.find_first_of(",\" \t") == std::string::npos;
    if (bare) {
        return name;
    }
    std::string quoted = "\"";
    for (const char c : name) {
        // Escapes belong to quoted entries alone: the parser takes a backslash in a bare entry as
        // it stands.
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

} // namespace

std::string SelectionText(const layerio::SelectionRequest& selection) {
    std::string text;
    const auto add = [&text](const char* mark, const std::string& entry) {
        if (!text.empty()) {
            text += ", ";
        }
        text += mark;
        text += entry;
    };
    for (const uint32_t id : selection.ids) {
        add("", std::to_string(id));
    }
    for (const std::string& name : selection.names) {
        add("", Entry(name));
    }
    for (const std::string& name : selection.excludes) {
        // The mark stays outside the quotes, where the parser looks for it: the exclude "red box"
        // is written -"red box".
        add("-", Entry(name));
    }
    return text;
}

layerio::SelectionRequest ParseSelectionText(const std::string& text, uint32_t maxId,
                                             size_t maxEntries) {
    layerio::SelectionRequest out;
    size_t entries = 0;
    size_t i = 0;
    const auto skipSpaces = [&] {
        while (i < text.size() && IsSpace(text[i])) {
            ++i;
        }
    };
    skipSpaces();
    if (i == text.size()) {
        return out; // nothing chosen by text
    }
    // Each pass reads one entry and leaves i at the end of the text or at the character that must
    // be a comma.
    while (true) {
        skipSpaces();
        const bool exclude = i < text.size() && text[i] == '-';
        if (exclude) {
            ++i;
        }
        std::string entry;
        bool quoted = false;
        if (i < text.size() && text[i] == '"') {
            quoted = true;
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                // Steps over the backslash and takes the next character literally, so an escaped
                // quote doesn't end the entry.
                if (text[i] == '\\' && i + 1 < text.size()) {
                    ++i;
                }
                entry += text[i];
            }
            if (i == text.size()) {
                throw BadRequest("the selection has a quote that is not closed");
            }
            ++i;
            skipSpaces();
        } else {
            const size_t end = std::min(text.find(',', i), text.size());
            entry = text.substr(i, end - i);
            while (!entry.empty() && IsSpace(entry.back())) {
                entry.pop_back();
            }
            i = end;
        }
        // An empty entry is accepted only when quoted, which is how Entry writes an empty name.
        if (entry.empty() && !quoted) {
            throw BadRequest("the selection has an empty entry (two commas, or a comma at an end)");
        }
        if (++entries > maxEntries) {
            throw BadRequest("the selection has more than " + std::to_string(maxEntries) +
                             " entries");
        }
        // Digits mean an ID only when bare and not excluded: 12 goes to ids, while "12" goes to
        // names and -12 to excludes, both as text.
        if (!quoted && !exclude && AllDigits(entry)) {
            // The length is tested first, so stoull sees at most ten digits, which fit in 64 bits.
            // Passing the maxId test also means the value fits the 32-bit cast below.
            if (entry.size() > 10 || std::stoull(entry) > maxId) {
                throw BadRequest("the selection's ID " + entry.substr(0, 12) +
                                 " is above ID Selection's " + std::to_string(maxId));
            }
            out.ids.push_back(uint32_t(std::stoul(entry)));
        } else {
            (exclude ? out.excludes : out.names).push_back(entry);
        }
        if (i == text.size()) {
            return out;
        }
        // Reached only after a quoted entry, since a bare one ends at a comma or at the end of the
        // text.
        if (text[i] != ',') {
            throw BadRequest("the selection wants a comma after the quoted entry \"" +
                             entry.substr(0, 40) + "\"");
        }
        // After a final comma the next pass finds nothing and throws for the empty entry.
        ++i;
    }
}

} // namespace zarnith_host::viewer
