#pragma once
// Names the main window without including it: an upward dependency all the same.
class TFMain;
