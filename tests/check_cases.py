"""What the checking scripts share: the cases of the command line checked in
parallel, every problem printed.

    sys.exit(check_cases.run(check, "usage: SCRIPT CASE.json..."))

check(case_path) returns the case's problems as lines. The exit status is 0
when there is none, 1 when there is any, 2 without a case.
"""

import concurrent.futures
import os
import sys


def run(check, usage):
    if len(sys.argv) < 2:
        print(usage, file=sys.stderr)
        return 2
    with concurrent.futures.ProcessPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        results = list(pool.map(check, sys.argv[1:]))
    problems = [problem for result in results for problem in result]
    for problem in problems:
        print(problem)
    return 1 if problems else 0
