#include "terminal/input/unread_keys.h"

#include <algorithm>

namespace {

// More than any key's bytes (the decoder keeps 64 of a sequence at most):
// older bytes can belong to no key still to come.
constexpr std::size_t recent_bytes_kept = 128;

}  // namespace

void note_key_byte(UnreadKeys& keys, char byte)
{
    if (keys.recent_bytes.size() >= recent_bytes_kept)
        keys.recent_bytes.erase(0, keys.recent_bytes.size() - recent_bytes_kept + 1);
    keys.recent_bytes.push_back(byte);
}

// The key's bytes are taken out of the recent ones, where they end with the
// last byte or the one before it; of the rest, only what the decoder still
// holds is kept.
void note_decoded(UnreadKeys& keys, const DecodedKey& key, std::size_t bytes_held)
{
    std::string& recent = keys.recent_bytes;
    if (key.joins_last_key && !recent.empty()) {
        // The LF of a CR LF: the Enter's, where the Enter is still unread.
        if (!keys.pushed_keys.empty()) {
            keys.pushed_bytes += recent.back();
            ++keys.pushed_keys.back().byte_count;
        }
        recent.pop_back();
    }
    if (key.count > 0) {
        const std::size_t after = key.before_last_byte ? std::min<std::size_t>(1, recent.size()) : 0;
        const std::size_t end = recent.size() - after;
        const std::size_t count = std::min<std::size_t>(key.byte_count, end);
        keys.pushed_bytes.append(recent, end - count, count);
        keys.pushed_keys.push_back({count, key.count});
        recent.erase(end - count, count);
    }
    if (recent.size() > bytes_held)
        recent.erase(0, recent.size() - bytes_held);
}

void forget_keys_read(UnreadKeys& keys)
{
    keys.pushed_bytes.clear();
    keys.pushed_keys.clear();
}

void forget_every_key(UnreadKeys& keys)
{
    keys.recent_bytes.clear();
    forget_keys_read(keys);
}

std::size_t keys_pushed(const UnreadKeys& keys)
{
    return keys.pushed_keys.size();
}

std::string bytes_to_hand_back(const UnreadKeys& keys, std::size_t codes_left, std::size_t most_bytes)
{
    std::size_t first = keys.pushed_keys.size();  // the first key wholly unread
    std::size_t from = keys.pushed_bytes.size();
    while (first > 0 && keys.pushed_keys[first - 1].code_count <= codes_left) {
        --first;
        codes_left -= keys.pushed_keys[first].code_count;
        from -= keys.pushed_keys[first].byte_count;
    }
    std::size_t size = 0;
    for (std::size_t k = first; k < keys.pushed_keys.size(); ++k) {
        if (size + keys.pushed_keys[k].byte_count > most_bytes)
            break;
        size += keys.pushed_keys[k].byte_count;
    }
    return keys.pushed_bytes.substr(from, size);
}
