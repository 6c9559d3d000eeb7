/*
 * Sends one GET_OUTPUTS request over the Unix socket named by SWAYSOCK, reads the reply header and
 * JSON body, and parses that body into output states. A small hand-written JSON reader keeps only
 * each object's name, focused and active keys and skips every other value whatever its shape.
 * Every failure on the way ends in an empty list: no socket path, no connection, a timeout, a
 * wrong magic or reply type, an oversized reply, a short read or malformed JSON. An empty reply
 * string gives an empty list too, because parsing it fails at the opening bracket.
 */
#include "sway_ipc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Six magic bytes with no terminating NUL (brace initialisation gives the array exactly six
// chars); both the request header and the reply header start with them.
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
// Message type of the request; the reply is accepted only when its header carries the same type.
constexpr uint32_t kGetOutputs = 3;
// Upper bound on the reply body (4 MiB), so a bogus length field cannot make the reply string grow
// without limit.
constexpr uint32_t kMaxReply = 4 * 1024 * 1024;

// Loops because send may write only part of the buffer; MSG_NOSIGNAL turns a closed peer into an
// error return instead of SIGPIPE, and the send timeout set by the caller also ends the loop with
// false.
bool send_all(int fd, const void *data, size_t size)
{
    const auto *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t sent = send(fd, bytes, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes += sent;
        size -= size_t(sent);
    }
    return true;
}

// Fails when the peer closes before `size` bytes arrive (recv returns 0) or when the receive
// timeout expires.
bool receive_all(int fd, void *data, size_t size)
{
    auto *bytes = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t got = recv(fd, bytes, size, 0);
        if (got <= 0)
            return false;
        bytes += got;
        size -= size_t(got);
    }
    return true;
}

// A small reader for the one JSON shape we need: skips values it is not asked about.
class JsonReader
{
public:
    explicit JsonReader(const std::string &text) : m_text(text) {}

    // Appends to `outputs`; on a false return the vector may already hold some entries, which
    // sway_outputs_in_json discards.
    bool read_outputs(std::vector<SwayOutputState> &outputs)
    {
        if (!take('['))
            return false;
        if (take(']'))
            return true;
        do {
            // Each object starts from the struct defaults (empty name, active, not focused), so
            // keys absent from the JSON keep those values.
            SwayOutputState output;
            if (!read_object(output))
                return false;
            outputs.push_back(output);
        } while (take(','));
        return take(']');
    }

private:
    void skip_space()
    {
        while (m_pos < m_text.size() && std::strchr(" \t\r\n", m_text[m_pos]))
            ++m_pos;
    }

    bool take(char c)
    {
        skip_space();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    // No word-boundary check: in "truex" the trailing letters stay unread, and the next take(',')
    // or take('}') then fails.
    bool take_word(const char *word)
    {
        skip_space();
        const size_t n = std::strlen(word);
        if (m_text.compare(m_pos, n, word) != 0)
            return false;
        m_pos += n;
        return true;
    }

    // Returns false on an unterminated string or a bad escape; `out` may then hold a partial
    // string.
    bool read_string(std::string &out)
    {
        if (!take('"'))
            return false;
        out.clear();
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos++];
            if (c == '"')
                return true;
            if (c == '\\') {
                if (m_pos >= m_text.size())
                    return false;
                const char e = m_text[m_pos++];
                // The four hex digits are skipped without being checked, so a surrogate pair
                // becomes two '?'.
                if (e == 'u') {
                    // Output names are ASCII; other escaped characters are kept as '?'.
                    if (m_pos + 4 > m_text.size())
                        return false;
                    m_pos += 4;
                    out += '?';
                } else {
                    const char *from = "\"\\/bfnrt";
                    const char *to = "\"\\/\b\f\n\r\t";
                    // strchr also matches the terminating NUL, so an escaped '\0' would get a
                    // non-null pointer; the `!e` test rejects it.
                    const char *at = std::strchr(from, e);
                    if (!at || !e)
                        return false;
                    // The two tables line up by index: for 'n', `at - from` is 5, and to[5] is
                    // '\n'.
                    out += to[at - from];
                }
            } else {
                out += c;
            }
        }
        return false;
    }

    // The depth limit stops nesting deeper than 64 levels before the recursion can grow the stack
    // further.
    bool skip_value(int depth = 0)
    {
        if (depth > 64)
            return false;
        skip_space();
        if (m_pos >= m_text.size())
            return false;
        const char c = m_text[m_pos];
        if (c == '"') {
            std::string ignored;
            return read_string(ignored);
        }
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++m_pos;
            if (take(close))
                return true;
            do {
                // Objects need a string key and a colon before each value; arrays go straight to
                // the value.
                if (c == '{') {
                    std::string key;
                    if (!read_string(key) || !take(':'))
                        return false;
                }
                if (!skip_value(depth + 1))
                    return false;
            } while (take(','));
            return take(close);
        }
        // Numbers, true, false, null.
        const size_t start = m_pos;
        // Scalars are not validated, only scanned up to the next delimiter or whitespace; any
        // non-empty run passes, while an empty run, as in "[,", fails.
        while (m_pos < m_text.size() && !std::strchr(",}] \t\r\n", m_text[m_pos]))
            ++m_pos;
        return m_pos > start;
    }

    bool read_bool(bool &value)
    {
        if (take_word("true"))
            value = true;
        else if (take_word("false"))
            value = false;
        else
            return false;
        return true;
    }

    // When a key repeats, the later value overwrites the earlier one.
    bool read_object(SwayOutputState &output)
    {
        if (!take('{'))
            return false;
        if (take('}'))
            return true;
        do {
            std::string key;
            if (!read_string(key) || !take(':'))
                return false;
            skip_space();
            // A "name" that is not a string, such as null, goes to skip_value and leaves the name
            // empty. When read_bool fails on focused or active (for example on null), it has
            // consumed only whitespace, so skip_value then skips that value instead of the object
            // failing.
            const bool is_string = m_pos < m_text.size() && m_text[m_pos] == '"';
            if (key == "name" && is_string) {
                if (!read_string(output.name))
                    return false;
            } else if ((key == "focused" || key == "active") && read_bool(key == "focused" ? output.focused : output.active)) {
            } else if (!skip_value()) {
                return false;
            }
        } while (take(','));
        return take('}');
    }

    const std::string &m_text;
    size_t m_pos = 0;
};

} // namespace

// All or nothing: any parse error clears entries that were already read.
std::vector<SwayOutputState> sway_outputs_in_json(const std::string &json)
{
    std::vector<SwayOutputState> outputs;
    if (!JsonReader(json).read_outputs(outputs))
        outputs.clear();
    return outputs;
}

std::vector<SwayOutputState> sway_outputs()
{
    // No socket is opened when SWAYSOCK is unset, empty, or too long to fit sun_path together with
    // its NUL.
    const char *path = std::getenv("SWAYSOCK");
    sockaddr_un address{};
    if (!path || !*path || std::strlen(path) >= sizeof address.sun_path)
        return {};
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    // A compositor that does not answer within a second is treated as absent.
    timeval limit{1, 0};
    // The results of both setsockopt calls are ignored; if they fail, blocked I/O simply has no
    // time limit.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    address.sun_family = AF_UNIX;
    // The length check above guarantees the path and its NUL fit.
    std::strcpy(address.sun_path, path);
    std::string reply;
    // A 14-byte header: 6 magic bytes, then a 4-byte payload length and a 4-byte type, both copied
    // from native uint32_t values and so in host byte order.
    char header[14];
    std::memcpy(header, kMagic, 6);
    // GET_OUTPUTS carries no payload, so nothing follows the header.
    const uint32_t length = 0;
    std::memcpy(header + 6, &length, 4);
    std::memcpy(header + 10, &kGetOutputs, 4);
    // The same header buffer is reused to receive the reply header, which has the same layout.
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && send_all(fd, header, sizeof header)
        && receive_all(fd, header, sizeof header) && std::memcmp(header, kMagic, 6) == 0) {
        uint32_t size = 0;
        uint32_t type = 0;
        std::memcpy(&size, header + 6, 4);
        std::memcpy(&type, header + 10, 4);
        // A reply of another type or over the limit is never read; `reply` stays empty and the
        // result is an empty list.
        if (type == kGetOutputs && size <= kMaxReply) {
            reply.resize(size);
            // Clearing after a short read makes the result an empty list rather than a parse of a
            // truncated body.
            if (!receive_all(fd, reply.data(), size))
                reply.clear();
        }
    }
    close(fd);
    return sway_outputs_in_json(reply);
}
