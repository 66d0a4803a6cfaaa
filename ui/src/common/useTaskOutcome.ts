// Follows one queued task by its id: its failure text exactly as the back end sent it, and a call
// once it completed.
import { useCallback, useState } from 'react';
import { useEvent } from '../client/hooks';

export function useTaskOutcome(onCompleted: () => void) {
  const [taskId, setTaskId] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  useEvent('task-execution-failed', (e) => {
    if (e.taskId === taskId) setFailure(e.errorMessage);
  });
  useEvent('task-execution-completed', (e) => {
    if (e.taskId === taskId) onCompleted();
  });
  const follow = useCallback((id: string) => {
    setTaskId(id);
    setFailure(null);
  }, []);
  return { follow, failure, running: taskId !== null && failure === null };
}
