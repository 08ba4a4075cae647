/*
 * Holds one pointer to the installed table of answers and forwards each query to it, giving null
 * or 0 when no table is installed or its entry is null.
 */
#include "core/files/context.h"

namespace {

const PieceContext* installed = nullptr;

}  // namespace

void piece_context_install(const PieceContext* context) { installed = context; }

const FileSpecRoot* piece_context_piece() {
  return installed && installed->piece ? installed->piece() : nullptr;
}

int16_t piece_context_piece_open() {
  return installed && installed->piece_open ? installed->piece_open() : 0;
}

int16_t piece_context_world() { return installed && installed->world ? installed->world() : 0; }

win::HWND piece_context_window() {
  return installed && installed->window ? installed->window() : win::HWND{};
}
