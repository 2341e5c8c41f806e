# Resources beside the program in the build output folder.
