# A test that cannot run here: fails with the reason given as -DMESSAGE.
message(FATAL_ERROR "${MESSAGE}")
