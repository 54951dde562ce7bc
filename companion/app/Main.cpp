// QM Harbor's entry: the framework's start-up of the application object.
#include "HarborApplication.h"

START_JUCE_APPLICATION (qmh::QMHarborApplication)
