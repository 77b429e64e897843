// The title screen and the marked-up text-file pager.
#pragma once

#include <string_view>

// True when the caller pressed I.
bool ShowTitle(bool OfferInstructions);
void ShowTextFile(std::string_view Path);
