// The sound thread as start-up sees it.
#pragma once

int Snd_Start();   // nonzero on failure
