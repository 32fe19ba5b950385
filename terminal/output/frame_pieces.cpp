#include "terminal/output/terminal_writer.h"

#include <algorithm>

#include "terminal/output/frame_cells.h"
#include "terminal/output/terminal_state.h"

namespace {

constexpr std::size_t smallest_piece = 256;
// The most the cursor takes after a frame: its move, shape, colour and
// being shown.
constexpr std::size_t largest_cursor_bytes = 40;

}  // namespace

bool writer_draw_piece(TerminalWriter& writer, const ScreenImage& cells, const TextPalette& palette,
                       const CursorState& cursor, std::size_t most_bytes)
{
    const std::size_t budget = std::max(most_bytes, smallest_piece);
    const std::size_t limit = budget - begin_batch.size() - end_batch.size() - 6;  // and the cursor hidden
    std::string& body = writer.frame;
    const auto [cursor_at, fresh, damaged] = start_frame(writer, cells, palette, cursor);
    bool cells_changed = damaged;
    send_console_palette(writer, body, palette);
    cells_changed = add_stale_cells(writer) || cells_changed;
    bool cells_done = true;
    if (cells_changed) {
        if (fresh)
            clear_terminal(writer, body);
        cells_done = draw_damaged_cells_within(writer, body, limit);
        writer.screen_known = true;
    }
    // Palette mode's change, then the cursor, once every cell is drawn and
    // where they fit; else in the piece after.
    OscPalette palette_after = writer.osc_palette;
    writer.palette_tail.clear();
    if (writer.mode == ColourMode::terminal_palette)
        send_osc_palette(palette_after, writer.palette_tail, palette, entries_shown(writer.back), writer.options.osc);
    const bool finished = cells_done && body.size() + writer.palette_tail.size() + largest_cursor_bytes <= limit;
    if (finished)
        send_terminal_palette(writer, body, palette);
    const bool batched = !writer.options.linux_dialect &&
                         (writer.piece_due ||
                          (cells_changed && (fresh || !finished || body.size() >= batch_threshold)));
    std::string& out = writer.output;
    if (cells_changed)
        turn_autowrap_off(writer, out);  // 5 bytes, once a run: before the piece's batch
    if (batched) {
        out += begin_batch;
        set_cursor_visible(writer, out, false);
    }
    out += body;
    if (finished)
        place_cursor(writer, out, cursor,
                     cursor_at >= 0 ? foreground_shown(writer, cells, palette, cursor_at) : Rgb8{});
    if (batched)
        out += end_batch;
    writer.piece_due = !finished;
    return finished;
}
