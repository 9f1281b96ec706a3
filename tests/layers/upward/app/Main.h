/*
 * An empty class for other units to name or include.
 */
#pragma once
class TFMain {};
