#pragma once

// Creates the seven windows once each, in their fixed order, running each creation handler.
void createWindows();
