#pragma once

// Creates the seven windows once each, in their fixed order, running each creation handler.
void createWindows();

// Shows the user, once, where a damaged settings file was kept.
void tellAboutKeptStoreFiles();
