// The sensitive store as the interface uses it. The store derives its key from the password of each
// request and the installation's random salt file, and the back end's tasks open it with the empty
// password (jobs/task_credentials.hpp: BACKEND_VAULT_PASSWORD): the interface uses the same one, so a
// key stored here is a key the tasks read. A second password would lock the store for one side.
import { backend } from '../client/commands';

const VAULT_PASSWORD = '';

/** The entry of an LLM supplier's API key (settings::supplier_api_key_name in the back end). */
export function supplierKeyEntry(supplierId: string): string {
  return `model_supplier.${supplierId}.api_key`;
}

export const vault = {
  set: (key: string, value: string) => backend.setSensitiveValue(VAULT_PASSWORD, key, value),
  has: async (key: string) => (await backend.getSensitiveValue(VAULT_PASSWORD, key)) != null,
  delete: (key: string) => backend.deleteSensitiveValue(VAULT_PASSWORD, key),
};
