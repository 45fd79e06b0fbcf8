#include "seams.h"

namespace ui {
namespace {

Seams current;

}  // namespace

Seams& seams() {
    return current;
}

}  // namespace ui
