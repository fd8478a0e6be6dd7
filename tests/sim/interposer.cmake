# Tests of the preload library, launcher, clock and control API.
