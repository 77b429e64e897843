// A termination signal as the program meets it: the door's handlers in place,
// the signal arriving while held off, then acted on where the door's wait
// would act on it. The program's end that follows comes as ProgramExit.
#pragma once

void DeliverHeldSignal(int signo);
