# fish completion for vindra.
complete -c vindra -f -a '(__fish_complete_directories) /SWEDISH /ENGLISH'
complete -c vindra -s r -l recursive -d 'List the files of all subdirectories too'
complete -c vindra -s b -l bytes -d 'Sizes as exact byte counts'
complete -c vindra -s f -l filter -x -d 'File names to list, * and ? as wildcards'
complete -c vindra -s o -l output -r -F -a '-' -d 'The table file to write (without it, or -, standard output)'
complete -c vindra -s q -l quiet -d 'No progress line on a terminal'
complete -c vindra -s h -l help -d 'Show the help'
complete -c vindra -l version -d 'Show the version'
