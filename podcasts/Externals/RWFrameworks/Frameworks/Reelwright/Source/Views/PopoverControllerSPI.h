// PopoverController(SPI_PopoverController): the background style of a
// controller shown as a popover, kept as a value of the controller that
// nothing draws (1 clear, 2 cream).
#pragma once

#include <cstdint>

#include "platform/ui/ViewController.h"

class PopoverControllerSPI {
 public:
  static constexpr int64_t kClear = 1, kCream = 2;
  static void spi_setPopoverBackgroundStyleCream(plat::ui::ViewController& popover);
  static void spi_setPopoverBackgroundStyleClear(plat::ui::ViewController& popover);
  // 0 while none was set.
  static int64_t popoverBackgroundStyle(const plat::ui::ViewController& popover);
};
