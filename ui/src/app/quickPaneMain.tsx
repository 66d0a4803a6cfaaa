// The quick pane's page (quick-pane.html).
import { mountPage } from './mount';
import { QuickPane } from '../quick-pane/QuickPane';

void mountPage(<QuickPane />);
